#include "server/Static.hpp"

#include <zlib.h>

#include <fstream>
#include <sstream>

#include "server/Util.hpp"

namespace house {

namespace fs = std::filesystem;

std::string Gzip(const std::string& data) {
  z_stream z{};
  if (deflateInit2(&z, 9, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, data.size()) + 32, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

std::string Gunzip(const std::string& data) {
  z_stream z{};
  if (inflateInit2(&z, 15 + 16) != Z_OK) return {};
  std::string out;
  char buf[16384];
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  int rc = Z_OK;
  while (rc == Z_OK) {
    z.next_out = reinterpret_cast<Bytef*>(buf);
    z.avail_out = sizeof buf;
    rc = inflate(&z, Z_NO_FLUSH);
    out.append(buf, sizeof buf - z.avail_out);
  }
  inflateEnd(&z);
  return rc == Z_STREAM_END ? out : std::string();
}

std::string StaticFiles::TypeOf(const std::string& ext) {
  static const std::map<std::string, std::string> types = {
      {".html", "text/html; charset=utf-8"}, {".htm", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"}, {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"}, {".json", "application/json"},
      {".wasm", "application/wasm"}, {".data", "application/octet-stream"},
      {".png", "image/png"}, {".jpg", "image/jpeg"}, {".jpeg", "image/jpeg"}, {".gif", "image/gif"},
      {".webp", "image/webp"}, {".svg", "image/svg+xml"}, {".ico", "image/x-icon"},
      {".ogg", "audio/ogg"}, {".mp3", "audio/mpeg"}, {".wav", "audio/wav"},
      {".ttf", "font/ttf"}, {".otf", "font/otf"}, {".woff", "font/woff"}, {".woff2", "font/woff2"},
      {".txt", "text/plain; charset=utf-8"}, {".xml", "application/xml"}, {".webmanifest", "application/manifest+json"},
  };
  const auto it = types.find(ext);
  return it == types.end() ? "application/octet-stream" : it->second;
}

namespace {

bool Compressible(const std::string& type) {
  return type.rfind("text/", 0) == 0 || type == "application/json" || type == "application/wasm" ||
         type == "application/octet-stream" || type == "image/svg+xml" || type == "application/xml" ||
         type == "application/manifest+json" || type == "font/ttf" || type == "font/otf" || type == "image/x-icon";
}

bool AcceptsGzip(const HttpRequest& req) {
  const std::string* h = req.Header("accept-encoding");
  if (!h) return false;
  std::string s = *h;
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::size_t at = 0;
  while ((at = s.find("gzip", at)) != std::string::npos) {
    const auto end = s.find(',', at);
    const std::string part = s.substr(at, end == std::string::npos ? std::string::npos : end - at);
    at += 4;
    const auto q = part.find("q=");
    if (q != std::string::npos) {
      try {
        if (std::stod(part.substr(q + 2)) <= 0) continue;
      } catch (const std::exception&) {
        continue;
      }
    }
    return true;
  }
  return false;
}

}  // namespace

StaticFiles::StaticFiles(const std::string& root, int maxAgeSeconds) : maxAge_(maxAgeSeconds) {
  std::error_code ec;
  root_ = fs::canonical(root, ec);
  if (ec || !fs::is_directory(root_)) throw std::runtime_error("the web root " + root + " is not a folder");
}

bool StaticFiles::Serve(const HttpRequest& req, HttpResponse& res) {
  if (req.method != "GET" && req.method != "HEAD") return false;
  const auto decoded = UrlDecode(req.path, false);
  if (!decoded || decoded->empty() || decoded->front() != '/') return false;
  // Refuse before touching the file system: no parent steps, hidden names, NULs or backslashes.
  std::string rel = decoded->substr(1);
  // A second leading slash would make the rest an absolute path, and tell where the root lies.
  if (rel.find('\0') != std::string::npos || rel.find('\\') != std::string::npos || (!rel.empty() && rel.front() == '/')) {
    return false;
  }
  std::istringstream parts(rel);
  std::string part;
  while (std::getline(parts, part, '/')) {
    if (part == ".." || (!part.empty() && part.front() == '.')) return false;
  }
  fs::path p = root_ / rel;
  std::error_code ec;
  if (fs::is_directory(p, ec)) p /= "index.html";
  const fs::path real = fs::canonical(p, ec);
  if (ec) return false;
  const std::string rootText = root_.string() + "/";
  // Also catches links that lead out of the root.
  if (real.string().rfind(rootText, 0) != 0 || !fs::is_regular_file(real, ec)) return false;
  const auto mtime = fs::last_write_time(real, ec);
  const auto size = fs::file_size(real, ec);
  if (ec) return false;
  const std::string type = TypeOf(real.extension().string());
  const bool gzip = Compressible(type) && AcceptsGzip(req);

  std::string body;
  {
    std::lock_guard lock(mutex_);
    Entry& e = cache_[real.string()];
    if (e.mtime != mtime || e.size != size || e.plain.empty()) {
      std::ifstream in(real, std::ios::binary);
      std::ostringstream ss;
      ss << in.rdbuf();
      e.plain = ss.str();
      e.gzip.clear();
      e.mtime = mtime;
      e.size = size;
    }
    if (gzip && e.gzip.empty() && !e.plain.empty()) e.gzip = Gzip(e.plain);
    body = gzip && !e.gzip.empty() ? e.gzip : e.plain;
  }
  const bool sentGzip = gzip && body.size() != size;
  const auto stamp = mtime.time_since_epoch().count();
  const std::string etag = "\"" + std::to_string(size) + "-" + std::to_string(stamp) + (sentGzip ? "-gz" : "") + "\"";
  res.Add("ETag", etag);
  res.Add("Vary", "Accept-Encoding");
  // The page itself is checked each time so that a new build is picked up; the rest may be kept.
  const bool page = type.rfind("text/html", 0) == 0;
  res.Add("Cache-Control", page ? "no-cache" : "public, max-age=" + std::to_string(maxAge_));
  res.contentType = type;
  if (const std::string* inm = req.Header("if-none-match"); inm && *inm == etag) {
    res.status = 304;
    res.body.clear();
    return true;
  }
  if (sentGzip) res.Add("Content-Encoding", "gzip");
  res.status = 200;
  res.body = std::move(body);
  return true;
}

}  // namespace house
