// The site served from a folder of a server on 127.0.0.1, and Debian's
// Chromium started headless through puppeteer-core: for the page's tests and
// for the README's screenshot.
import { readFileSync } from 'node:fs';
import { createServer } from 'node:http';
import path from 'node:path';
import puppeteer from 'puppeteer-core';

const FOLDER = '/any/folder/';
const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.wasm': 'application/wasm' };

// { url, close } of a server of the site's files under FOLDER, on a free
// port of 127.0.0.1.
export async function serveSite(root) {
  const server = createServer((request, response) => {
    const wanted = decodeURIComponent(new URL(request.url, 'http://127.0.0.1').pathname);
    if (!wanted.startsWith(FOLDER)) return response.writeHead(404).end();
    const name = wanted.slice(FOLDER.length) || 'index.html';
    try {
      const body = readFileSync(path.join(root, path.basename(name)));
      response.writeHead(200, { 'Content-Type': TYPES[path.extname(name)] ?? 'application/octet-stream' }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return { url: `http://127.0.0.1:${server.address().port}${FOLDER}`, close: () => server.close() };
}

// Chromium, headless, without its sandbox when run as root (it refuses to
// start there otherwise), playing audio without a gesture.
export function launchChromium(args = []) {
  return puppeteer.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--headless=new', ...(process.getuid() === 0 ? ['--no-sandbox'] : []),
           '--autoplay-policy=no-user-gesture-required', ...args],
  });
}
