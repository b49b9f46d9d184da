// The README's picture of the page: the tool's demo signal chosen and
// rendered at 2 Hz, mix 1, in headless Chromium.
//   node web/tests/screenshot.mjs build/web/site build/release/bin/ringmod docs/web-page.png
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import path from 'node:path';
import { launchChromium, serveSite } from './browser.mjs';

const [site, tool, out] = process.argv.slice(2);
if (!out) {
  console.error('usage: node screenshot.mjs SITE_DIR RINGMOD_TOOL OUT.png');
  process.exit(2);
}
const dir = mkdtempSync(path.join(tmpdir(), 'ringmod-shot-'));
const demo = path.join(dir, 'demo.wav');
execFileSync(tool, ['-q', '--demo', '--mix', '0', demo]);
const server = await serveSite(site);
const browser = await launchChromium();
try {
  const page = await browser.newPage();
  await page.setViewport({ width: 1000, height: 760 });
  await page.goto(server.url);
  await page.waitForFunction(() => !document.getElementById('live').disabled);
  await (await page.$('#file')).uploadFile(demo);
  await page.waitForFunction(() => !document.getElementById('render').disabled);
  await page.evaluate(() => {
    document.getElementById('mix').value = '1';
    document.getElementById('mix').dispatchEvent(new Event('input'));
  });
  await page.click('#render');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('Rendered'));
  await page.screenshot({ path: out, fullPage: true });
} finally {
  await browser.close();
  server.close();
  rmSync(dir, { recursive: true, force: true });
}
