#include "server/Static.hpp"

#include <zlib.h>

#include <cctype>
#include <fstream>
#include <optional>
#include <sstream>
#include <tuple>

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

std::string Trim(const std::string& s) {
  const auto b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return {};
  return s.substr(b, s.find_last_not_of(" \t") - b + 1);
}

// The encodings the client accepts, from Accept-Encoding: each name unless its q is 0; "*"
// stands for every name not given.
struct Accepted {
  bool br = false, gzip = false;
};

Accepted AcceptedEncodings(const HttpRequest& req) {
  Accepted out;
  const std::string* h = req.Header("accept-encoding");
  if (!h) return out;
  std::optional<bool> br, gzip, any;
  std::istringstream parts(*h);
  std::string part;
  while (std::getline(parts, part, ',')) {
    for (char& c : part) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto semi = part.find(';');
    const std::string name = Trim(part.substr(0, semi));
    bool ok = true;
    if (semi != std::string::npos) {
      const std::string params = part.substr(semi + 1);
      const auto q = params.find("q=");
      if (q != std::string::npos) {
        try {
          ok = std::stod(params.substr(q + 2)) > 0;
        } catch (const std::exception&) {
          ok = false;
        }
      }
    }
    if (name == "br") br = ok;
    if (name == "gzip" || name == "x-gzip") gzip = ok;
    if (name == "*") any = ok;
  }
  out.br = br.value_or(any.value_or(false));
  out.gzip = gzip.value_or(any.value_or(false));
  return out;
}

// Whether If-None-Match names this entity tag (weakly compared, as for GET).
bool NoneMatch(const HttpRequest& req, const std::string& etag) {
  const std::string* h = req.Header("if-none-match");
  if (!h) return false;
  std::istringstream parts(*h);
  std::string tag;
  while (std::getline(parts, tag, ',')) {
    tag = Trim(tag);
    if (tag.rfind("W/", 0) == 0) tag = tag.substr(2);
    if (tag == etag || tag == "*") return true;
  }
  return false;
}

// A name scripts/build-web gave the file after its content (mojimekuri.0123456789ab.wasm): its
// bytes never change, so a client may keep it for good.
bool HashedName(const std::string& file) {
  const auto ext = file.rfind('.');
  if (ext == std::string::npos || ext < 13 || file[ext - 13] != '.') return false;
  for (std::size_t i = ext - 12; i < ext; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(file[i])) || std::isupper(static_cast<unsigned char>(file[i]))) return false;
  }
  return true;
}

}  // namespace

StaticFiles::StaticFiles(const std::string& root, int maxAgeSeconds) : maxAge_(maxAgeSeconds) {
  std::error_code ec;
  root_ = fs::canonical(root, ec);
  if (ec || !fs::is_directory(root_)) throw std::runtime_error("the web root " + root + " is not a folder");
}

std::string StaticFiles::Read(const fs::path& file, fs::file_time_type mtime, std::uintmax_t size, bool gzip) {
  std::lock_guard lock(mutex_);
  Entry& e = cache_[file.string()];
  if (e.mtime != mtime || e.size != size || (e.plain.empty() && size > 0)) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream ss;
    ss << in.rdbuf();
    e.plain = ss.str();
    e.gzip.clear();
    e.mtime = mtime;
    e.size = size;
  }
  if (!gzip) return e.plain;
  if (e.gzip.empty() && !e.plain.empty()) e.gzip = Gzip(e.plain);
  return e.gzip;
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
  const std::string rootText = root_.string() + "/";
  // A regular file under the root, links followed (one that leads out is refused), with its time
  // and size; false when there is none.
  struct Found {
    fs::path path;
    fs::file_time_type mtime;
    std::uintmax_t size = 0;
  };
  const auto find = [&](const fs::path& at, Found& f) {
    std::error_code e;
    f.path = fs::canonical(at, e);
    if (e || f.path.string().rfind(rootText, 0) != 0 || !fs::is_regular_file(f.path, e)) return false;
    f.mtime = fs::last_write_time(f.path, e);
    f.size = fs::file_size(f.path, e);
    return !e;
  };
  Found file;
  if (!find(p, file)) return false;
  const std::string type = TypeOf(file.path.extension().string());
  const std::string name = file.path.filename().string();

  // The best the client accepts: the build's brotli or gzip copy beside the file (FILE.br,
  // FILE.gz), else gzip made here for a kind of file that compresses, else the file itself.
  const Accepted accepted = AcceptedEncodings(req);
  Found sent = file;
  std::string encoding;
  for (const auto& [code, ext, wanted] : {std::tuple{"br", ".br", accepted.br}, std::tuple{"gzip", ".gz", accepted.gzip}}) {
    Found copy;
    if (wanted && find(file.path.string() + ext, copy)) {
      sent = copy;
      encoding = code;
      break;
    }
  }
  std::string body;
  std::string tagEnd;
  if (!encoding.empty()) {
    body = Read(sent.path, sent.mtime, sent.size, false);
    tagEnd = encoding == "br" ? "-br" : "-gz";
  } else if (Compressible(type) && accepted.gzip) {
    body = Read(file.path, file.mtime, file.size, true);
    if (!body.empty() && body.size() < file.size) {
      encoding = "gzip";
      tagEnd = "-gzip";
    } else {
      body = Read(file.path, file.mtime, file.size, false);
    }
  } else {
    body = Read(file.path, file.mtime, file.size, false);
  }
  const auto stamp = sent.mtime.time_since_epoch().count();
  const std::string etag = "\"" + std::to_string(sent.size) + "-" + std::to_string(stamp) + tagEnd + "\"";
  res.Add("ETag", etag);
  res.Add("Vary", "Accept-Encoding");
  // A hashed name is kept for good; the page and the service worker are checked each time, so
  // that a new build is picked up; the rest may be kept for the configured time.
  const bool checked = type.rfind("text/html", 0) == 0 || name == "sw.js";
  res.Add("Cache-Control", HashedName(name) ? "public, max-age=31536000, immutable"
                           : checked        ? "no-cache"
                                            : "public, max-age=" + std::to_string(maxAge_));
  res.contentType = type;
  if (NoneMatch(req, etag)) {
    res.status = 304;
    res.body.clear();
    return true;
  }
  if (!encoding.empty()) res.Add("Content-Encoding", encoding);
  res.status = 200;
  res.body = std::move(body);
  return true;
}

}  // namespace house
