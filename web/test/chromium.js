// Debian's Chromium (or $CHROMIUM), headless, with a profile of its own: withChromium(args, fn)
// runs fn(browser), then closes the browser and removes the profile.
'use strict';
const fs = require('fs');
const os = require('os');
const path = require('path');
const puppeteer = require('puppeteer-core');

async function withChromium(extraArgs, fn) {
  const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'screenreel-chromium-'));
  const browser = await puppeteer.launch({
    executablePath: process.env.CHROMIUM || '/usr/bin/chromium',
    headless: true,
    userDataDir,
    args: ['--headless=new', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking',
      '--disable-component-update', '--disable-sync', ...extraArgs],
  });
  try {
    return await fn(browser);
  } finally {
    await browser.close();
    fs.rmSync(userDataDir, { recursive: true, force: true });
  }
}

module.exports = { withChromium };
