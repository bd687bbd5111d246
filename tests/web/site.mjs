// A static server for the built site on 127.0.0.1, with the types the browser insists on (a
// service worker and WebAssembly need them), the build's compressed copies and the caching
// headers a real host sends, that serves nothing outside its folder. The browser tests and the
// first-visit benchmark use serve(); `node site.mjs DIR [PORT]` serves DIR until stopped
// (./run --web).
import http from 'node:http';
import { createReadStream, statSync } from 'node:fs';
import { extname, resolve, sep } from 'node:path';
import { fileURLToPath } from 'node:url';

const types = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.wasm': 'application/wasm', // WebAssembly.instantiateStreaming insists on it
  '.data': 'application/octet-stream',
  '.json': 'application/json',
  '.webmanifest': 'application/manifest+json',
  '.png': 'image/png',
  '.svg': 'image/svg+xml',
  '.ico': 'image/x-icon',
  '.css': 'text/css; charset=utf-8',
  '.ogg': 'audio/ogg',
  '.ttf': 'font/ttf',
};

// The encodings the client accepts (a q of 0 refuses one), from its Accept-Encoding header.
function accepted(header) {
  const out = new Set();
  for (const part of String(header || '').split(',')) {
    const [name, ...params] = part.trim().toLowerCase().split(';');
    const q = params.map((p) => p.trim()).find((p) => p.startsWith('q='));
    if (name && !(q && Number(q.slice(2)) === 0)) out.add(name);
  }
  return out;
}

// A name that carries its content's hash (scripts/build-web: mojimekuri.0123456789ab.wasm).
const hashedName = /\.[0-9a-f]{12}\.[a-z0-9]+$/;

// Serves the files under root, and nothing outside it, until close() is called: the best of the
// compressed copies the build wrote beside a file (FILE.br, FILE.gz) that the client accepts,
// with an ETag (a 304 when it matches If-None-Match), `Vary: Accept-Encoding`, and a year's
// `immutable` caching for hashed names but a check each time (`no-cache`) for the others.
// Paths in `refuse` answer 404. `requests` lists every path asked, `sent` each answer's path,
// status, encoding and body bytes.
export async function serve(root, port = 0, { refuse = [] } = {}) {
  const base = resolve(root);
  const requests = [];
  const missing = [];
  const sent = [];
  const server = http.createServer((req, res) => {
    let path;
    try {
      path = decodeURIComponent(new URL(req.url, 'http://127.0.0.1').pathname);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (path.endsWith('/')) path += 'index.html';
    const file = resolve(base, '.' + path);
    requests.push(path);
    let st;
    try {
      if (file !== base && !file.startsWith(base + sep)) throw new Error('outside');
      if (refuse.includes(path)) throw new Error('refused');
      st = statSync(file);
      if (!st.isFile()) throw new Error('not a file');
    } catch {
      missing.push(path);
      sent.push({ path, status: 404, encoding: null, bytes: 0 });
      res.writeHead(404, { 'Content-Type': 'text/plain' }).end('not found');
      return;
    }
    const wants = accepted(req.headers['accept-encoding']);
    let body = file, encoding = null;
    for (const [name, ext] of [['br', '.br'], ['gzip', '.gz']]) {
      if (!wants.has(name) && !wants.has('*')) continue;
      try {
        const packed = statSync(file + ext);
        if (packed.isFile()) {
          body = file + ext;
          encoding = name;
          st = packed;
          break;
        }
      } catch { /* no such copy */ }
    }
    const etag = `"${st.size.toString(16)}-${Math.floor(st.mtimeMs).toString(16)}${encoding ? '-' + encoding : ''}"`;
    const headers = {
      'Content-Type': types[extname(file)] || 'application/octet-stream',
      'Cache-Control': hashedName.test(file) ? 'public, max-age=31536000, immutable' : 'no-cache',
      Vary: 'Accept-Encoding',
      ETag: etag,
    };
    const match = String(req.headers['if-none-match'] || '').split(',').map((t) => t.trim().replace(/^W\//, ''));
    if (match.includes(etag) || match.includes('*')) {
      sent.push({ path, status: 304, encoding, bytes: 0 });
      res.writeHead(304, headers).end();
      return;
    }
    if (encoding) headers['Content-Encoding'] = encoding;
    headers['Content-Length'] = st.size;
    res.writeHead(200, headers);
    if (req.method === 'HEAD') {
      sent.push({ path, status: 200, encoding, bytes: 0 });
      res.end();
      return;
    }
    const answer = { path, status: 200, encoding, bytes: 0 };
    sent.push(answer);
    const stream = createReadStream(body);
    stream.on('data', (chunk) => { answer.bytes += chunk.length; });
    stream.pipe(res);
  });
  await new Promise((ok) => server.listen(port, '127.0.0.1', ok));
  const origin = `http://127.0.0.1:${server.address().port}`;
  return {
    origin,
    requests,
    missing,
    sent,
    close: () => new Promise((ok) => { server.close(ok); server.closeAllConnections(); }),
  };
}

if (process.argv[1] && resolve(process.argv[1]) === fileURLToPath(import.meta.url)) {
  const [dir, port] = process.argv.slice(2);
  if (!dir) {
    console.error('usage: node site.mjs DIR [PORT]');
    process.exit(2);
  }
  const site = await serve(dir, Number(port || 0));
  console.log(`${site.origin}/`);
}
