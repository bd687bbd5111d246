// The static server of the web build (site.mjs), as ./run --web and the browser tests use it:
// the best compressed copy the client accepts, validators, caching by name, nothing outside.
// Run by CTest as `node --test site_test.mjs`.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import { brotliDecompressSync, brotliCompressSync, gunzipSync, gzipSync } from 'node:zlib';
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { serve } from './site.mjs';

// A raw GET (or HEAD): node's http client neither decodes bodies nor tidies paths.
function get(origin, path, headers = {}, method = 'GET') {
  return new Promise((ok, fail) => {
    const u = new URL(origin);
    const req = http.request({ host: u.hostname, port: u.port, path, method, headers }, (res) => {
      const parts = [];
      res.on('data', (c) => parts.push(c));
      res.on('end', () => ok({ status: res.statusCode, headers: res.headers, body: Buffer.concat(parts) }));
    });
    req.on('error', fail);
    req.end();
  });
}

const dir = mkdtempSync(join(tmpdir(), 'mojimekuri-site-'));
const root = join(dir, 'site');
mkdirSync(join(root, 'fonts'), { recursive: true });
const page = Buffer.from('<!doctype html><title>game</title>' + 'x'.repeat(2000));
const wasm = Buffer.concat([Buffer.from('\0asm'), Buffer.alloc(20000, 7)]);
const font = Buffer.alloc(5000, 3);
writeFileSync(join(root, 'index.html'), page);
writeFileSync(join(root, 'index.html.gz'), gzipSync(page));
writeFileSync(join(root, 'mojimekuri.0123456789ab.wasm'), wasm);
writeFileSync(join(root, 'mojimekuri.0123456789ab.wasm.br'), brotliCompressSync(wasm));
writeFileSync(join(root, 'mojimekuri.0123456789ab.wasm.gz'), gzipSync(wasm));
writeFileSync(join(root, 'fonts', 'MTLmr3m.ba9876543210.ttf'), font); // no compressed copy
writeFileSync(join(root, 'sw.js'), 'self.x = 1;');
writeFileSync(join(dir, 'outside.txt'), 'outside');
const site = await serve(root);
const wasmPath = '/mojimekuri.0123456789ab.wasm';

test('the best encoding the client accepts, decoded to the file itself', async () => {
  const decode = { br: brotliDecompressSync, gzip: gunzipSync, none: (b) => b };
  for (const [path, accept, want, bytes] of [
    [wasmPath, 'gzip, deflate, br', 'br', wasm],
    [wasmPath, 'br;q=0, gzip', 'gzip', wasm],
    [wasmPath, 'gzip;q=0.5, br;q=0', 'gzip', wasm],
    [wasmPath, 'identity', 'none', wasm],
    [wasmPath, undefined, 'none', wasm],
    [wasmPath, '*', 'br', wasm],
    ['/', 'gzip, br', 'gzip', page], // only a .gz beside it
    ['/fonts/MTLmr3m.ba9876543210.ttf', 'gzip, br', 'none', font],
  ]) {
    const r = await get(site.origin, path, accept === undefined ? {} : { 'Accept-Encoding': accept });
    const what = `${path} with ${accept}`;
    assert.equal(r.status, 200, what);
    assert.equal(r.headers['content-encoding'] || 'none', want, what);
    assert.equal(r.headers.vary, 'Accept-Encoding', what);
    assert.equal(Number(r.headers['content-length']), r.body.length, what);
    assert.ok(decode[want](r.body).equals(bytes), what);
  }
});

test('hashed names are kept for good, the others checked each time', async () => {
  for (const [path, cache, type] of [
    [wasmPath, 'public, max-age=31536000, immutable', 'application/wasm'],
    ['/fonts/MTLmr3m.ba9876543210.ttf', 'public, max-age=31536000, immutable', 'font/ttf'],
    ['/', 'no-cache', 'text/html; charset=utf-8'],
    ['/index.html', 'no-cache', 'text/html; charset=utf-8'],
    ['/sw.js', 'no-cache', 'text/javascript; charset=utf-8'],
  ]) {
    const r = await get(site.origin, path);
    assert.equal(r.headers['cache-control'], cache, path);
    assert.equal(r.headers['content-type'], type, path);
  }
});

test('an ETag per encoding, and a 304 with no body when it matches', async () => {
  const br = await get(site.origin, wasmPath, { 'Accept-Encoding': 'br' });
  const plain = await get(site.origin, wasmPath);
  assert.ok(br.headers.etag && plain.headers.etag);
  assert.notEqual(br.headers.etag, plain.headers.etag);
  for (const [accept, tag, status] of [
    ['br', br.headers.etag, 304],
    ['br', `"other", ${br.headers.etag}`, 304],
    ['br', `W/${br.headers.etag}`, 304],
    ['br', plain.headers.etag, 200], // the copy held is another encoding's
    ['identity', plain.headers.etag, 304],
    ['identity', '"stale"', 200],
  ]) {
    const r = await get(site.origin, wasmPath, { 'Accept-Encoding': accept, 'If-None-Match': tag });
    assert.equal(r.status, status, `${accept} ${tag}`);
    if (status === 304) {
      assert.equal(r.body.length, 0);
      assert.equal(r.headers.etag, tag.includes(br.headers.etag) ? br.headers.etag : plain.headers.etag);
      assert.equal(r.headers['cache-control'], 'public, max-age=31536000, immutable');
    }
  }
  const head = await get(site.origin, wasmPath, { 'Accept-Encoding': 'br' }, 'HEAD');
  assert.equal(head.status, 200);
  assert.equal(head.body.length, 0);
  assert.equal(head.headers.etag, br.headers.etag);
});

test('nothing outside the folder, nor a file that is not there', async () => {
  for (const path of ['/../outside.txt', '/%2e%2e/outside.txt', '/fonts/%2E%2E/%2E%2E/outside.txt',
                      '/fonts/..%2f..%2foutside.txt', '/missing.js', '/fonts', '/%ZZ']) {
    const r = await get(site.origin, path, { 'Accept-Encoding': 'gzip, br' });
    assert.ok(r.status === 404 || r.status === 400, `${path}: ${r.status}`);
    assert.ok(!r.body.toString().includes('outside'), path);
  }
});

test('the server records what it sent', async () => {
  const from = site.sent.length;
  await get(site.origin, wasmPath, { 'Accept-Encoding': 'gzip' });
  await get(site.origin, '/missing.js');
  assert.deepEqual(site.sent.slice(from).map(({ path, status, encoding }) => [path, status, encoding]),
                   [[wasmPath, 200, 'gzip'], ['/missing.js', 404, null]]);
  assert.equal(site.sent[from].bytes, gzipSync(wasm).length);
});

test.after(async () => {
  await site.close();
  rmSync(dir, { recursive: true, force: true });
});
