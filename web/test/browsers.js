// The browser engines the page is tested in, behind one page interface:
//
//   withBrowser(engine, fn)   engine: 'chromium', 'firefox' or 'webkit'; runs fn(browser), then
//                             closes the browser and whatever was started for it
//   browser.newPage() -> page
//   page.goto(url), page.evaluate(fn, ...args), page.$(selector).uploadFile(path),
//   page.$eval(selector, fn), page.waitForFunction(fn), page.mouse.click(x, y),
//   page.on('pageerror', fn(error)), page.on('dialog', fn(dialog)) with dialog.accept(text),
//   page.setViewport({width, height}), page.screenshot({path}), page.close()
//
// Chromium (Debian's `chromium`) and Firefox (`firefox-esr`, over WebDriver BiDi) are driven by
// puppeteer-core, whose pages have this interface already. WebKit is WebKitGTK's MiniBrowser driven
// through WebKitWebDriver (`webkit2gtk-driver`) by selenium-webdriver; the MiniBrowser needs an X
// display: without DISPLAY one is started with Xvfb. The executables can be named by $CHROMIUM,
// $FIREFOX, $WEBKIT_WEBDRIVER and $MINIBROWSER.
'use strict';
const childProcess = require('child_process');
const fs = require('fs');
const http = require('http');
const net = require('net');
const path = require('path');
const puppeteer = require('puppeteer-core');
const { withChromium } = require('./chromium');

const ENGINES = ['chromium', 'firefox', 'webkit'];

// The programs started here (Xvfb, WebKitWebDriver), ended also when the tests are stopped.
const started = new Set();
function start(command, args, options) {
  const child = childProcess.spawn(command, args, options);
  started.add(child);
  child.on('exit', () => started.delete(child));
  return child;
}
process.on('exit', () => { for (const child of started) child.kill(); });
for (const signal of ['SIGINT', 'SIGTERM']) {
  process.on(signal, () => {
    for (const child of started) child.kill();
    process.exit(128 + (signal === 'SIGINT' ? 2 : 15));
  });
}

async function withFirefox(fn) {
  const browser = await puppeteer.launch({
    browser: 'firefox',
    executablePath: process.env.FIREFOX || '/usr/bin/firefox-esr',
    headless: true,
    // The page's worker reads a File by FileReaderSync and draws with OffscreenCanvas: both on by
    // default. Autoplay as Chromium allows it headless: sound starts without a gesture.
    extraPrefsFirefox: { 'media.autoplay.default': 0, 'media.autoplay.block-webaudio': false },
  });
  try {
    return await fn(browser);
  } finally {
    await browser.close();
  }
}

// --- WebKit: WebKitWebDriver and the MiniBrowser, under selenium-webdriver ---

const MINIBROWSER = '/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser';

function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.on('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

// Waits until `url` answers, up to `ms`.
async function waitForServer(url, ms) {
  const start = Date.now();
  for (;;) {
    const up = await new Promise((resolve) => {
      http.get(url, (res) => { res.resume(); resolve(true); }).on('error', () => resolve(false));
    });
    if (up) return;
    if (Date.now() - start > ms) throw new Error(`${url} did not answer within ${ms} ms`);
    await new Promise((r) => setTimeout(r, 100));
  }
}

// An X display for the MiniBrowser: $DISPLAY, or an Xvfb server started here (stopped by the
// returned function).
async function xDisplay() {
  if (process.env.DISPLAY) return { display: process.env.DISPLAY, stop: () => {} };
  const xvfb = start('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'],
    { stdio: ['ignore', 'ignore', 'pipe', 'pipe'] });
  let log = '';
  xvfb.stderr.on('data', (d) => { log += d; });
  const number = await new Promise((resolve, reject) => {
    let out = '';
    xvfb.stdio[3].on('data', (d) => {
      out += d;
      if (out.includes('\n')) resolve(out.trim());
    });
    xvfb.on('error', reject);
    xvfb.on('exit', (code) => reject(new Error(`Xvfb exited (${code}): ${log.trim()}`)));
  });
  return { display: `:${number}`, stop: () => xvfb.kill() };
}

// The script run by the driver for page.evaluate: the function's promise is kept in the page, so
// that a dialog opened while it runs (which ends the driver's wait) does not lose its result.
const START = `const [id, source, args] = arguments;
window.__tests = window.__tests || {};
window.__tests[id] = Promise.resolve().then(() => (0, eval)('(' + source + ')')(...args))
  .then((value) => ({ value: value === undefined ? null : value }),
    (e) => ({ error: String(e && e.message !== undefined ? e.message : e) }));`;
const FINISH = `const [id, done] = arguments;
window.__tests[id].then(done);`;
// Uncaught errors and unhandled rejections of the page, collected from its start and taken by
// every evaluate (WebKit's driver reports none by itself).
const WATCH_ERRORS = `if (!window.__pageErrors) {
  window.__pageErrors = [];
  window.addEventListener('error', (e) => window.__pageErrors.push(e.message));
  window.addEventListener('unhandledrejection', (e) => window.__pageErrors.push(String(e.reason && e.reason.message || e.reason)));
}`;

class WebKitPage {
  constructor(browser, handle) {
    this.browser = browser;
    this.driver = browser.driver;
    this.handle = handle;
    this.listeners = { pageerror: [], dialog: [] };
    this.mouse = { click: (x, y) => this._pointer(x, y, true), move: (x, y) => this._pointer(x, y, false) };
  }

  on(type, fn) {
    this.listeners[type].push(fn);
    return this;
  }

  async _select() {
    if (this.browser.current !== this.handle) {
      await this.driver.switchTo().window(this.handle);
      this.browser.current = this.handle;
    }
  }

  async goto(url) {
    await this._select();
    await this.driver.get(url);
    await this.driver.executeScript(WATCH_ERRORS);
  }

  // A prompt or alert that the page opened, if one is open: handed to the 'dialog' listeners, else
  // dismissed. One at a time.
  _dialog() {
    const run = (this._dialogs || Promise.resolve()).then(async () => {
      const alert = await this.driver.switchTo().alert().catch(() => null);
      if (alert) await this._answer(alert);
    });
    this._dialogs = run.catch(() => {});
    return run;
  }

  async _answer(alert) {
    const message = await alert.getText();
    let handled = false;
    const dialog = {
      message: () => message,
      accept: async (text) => {
        handled = true;
        if (text !== undefined) await alert.sendKeys(String(text));
        await alert.accept();
      },
      dismiss: async () => {
        handled = true;
        await alert.dismiss();
      },
    };
    for (const fn of this.listeners.dialog) await fn(dialog);
    if (!handled) await alert.dismiss();
  }

  // A function (or, as puppeteer takes it, an expression's text) run in the page with `args`.
  evaluate(fn, ...args) {
    return this._run(typeof fn === 'function' ? fn.toString() : `() => (${fn})`, args);
  }

  // Runs the function whose source is `source` with `args` in the page; gives what it returns or
  // resolves to.
  async _run(source, args) {
    await this._select();
    const id = `e${this.browser.nextId++}`;
    await this.driver.executeScript(START, id, source, args);
    // A dialog ends the driver's wait (with null or an error) or leaves it waiting: it is looked
    // for beside the wait as well.
    let result;
    let waiting = true;
    const watch = (async () => {
      while (waiting) {
        await new Promise((r) => setTimeout(r, 250));
        if (!waiting) break;
        await this._dialog();
      }
    })();
    try {
      for (;;) {
        try {
          result = await this.driver.executeAsyncScript(FINISH, id);
          // WebKit's driver ends the wait with null when a dialog opens.
          if (result) break;
          await this._dialog();
        } catch (e) {
          if (e.name !== 'UnexpectedAlertOpenError') throw e;
          await this._dialog();
        }
      }
    } finally {
      waiting = false;
      await watch.catch(() => {});
    }
    const errors = await this.driver.executeScript(`delete window.__tests[arguments[0]];
      return window.__pageErrors ? window.__pageErrors.splice(0) : [];`, id);
    for (const message of errors) for (const fn of this.listeners.pageerror) fn(new Error(message));
    if (result.error !== undefined) throw new Error(result.error);
    return result.value;
  }

  async $(selector) {
    await this._select();
    const element = await this.driver.findElement(this.browser.By.css(selector));
    return {
      uploadFile: async (...files) => {
        await this._select();
        await element.sendKeys(files.map((f) => path.resolve(f)).join('\n'));
      },
      boundingBox: () => this._run(`(selector) => {
        const box = document.querySelector(selector).getBoundingClientRect();
        return { x: box.x, y: box.y, width: box.width, height: box.height };
      }`, [selector]),
    };
  }

  $eval(selector, fn, ...args) {
    return this._run(`(selector, ...args) => (${fn})(document.querySelector(selector), ...args)`, [selector, ...args]);
  }

  async waitForFunction(fn, options) {
    const timeout = (options && options.timeout) || 30000;
    const start = Date.now();
    for (;;) {
      if (await this.evaluate(fn)) return;
      if (Date.now() - start > timeout) throw new Error(`timed out waiting for ${fn}`);
      await new Promise((r) => setTimeout(r, 50));
    }
  }

  async _pointer(x, y, click) {
    await this._select();
    const { Origin } = this.browser;
    const actions = this.driver.actions({ async: true }).move({ x: Math.round(x), y: Math.round(y), origin: Origin.VIEWPORT });
    await (click ? actions.click() : actions).perform();
  }

  // The window's size such that the page has `width` x `height` pixels.
  async setViewport({ width, height }) {
    await this._select();
    const rect = await this.driver.manage().window().getRect();
    const inner = await this.driver.executeScript('return [window.innerWidth, window.innerHeight];');
    await this.driver.manage().window().setRect({ width: rect.width + width - inner[0], height: rect.height + height - inner[1] });
  }

  async screenshot({ path: file }) {
    await this._select();
    const png = Buffer.from(await this.driver.takeScreenshot(), 'base64');
    if (file) fs.writeFileSync(file, png);
    return png;
  }

  async close() {
    await this._select();
    await this.driver.close();
    this.browser.handles = this.browser.handles.filter((h) => h !== this.handle);
    this.browser.current = null;
    if (this.browser.handles.length) {
      await this.driver.switchTo().window(this.browser.handles[0]);
      this.browser.current = this.browser.handles[0];
    }
  }
}

async function withWebKit(fn) {
  const { Builder, By, Origin } = require('selenium-webdriver');
  const x = await xDisplay();
  const port = await freePort();
  const driverLog = [];
  // No session bus: WebKit's processes would try to start one for each page.
  const webDriver = start(process.env.WEBKIT_WEBDRIVER || 'WebKitWebDriver', [`--port=${port}`],
    { stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, DISPLAY: x.display, DBUS_SESSION_BUS_ADDRESS: 'disabled:' } });
  for (const stream of [webDriver.stdout, webDriver.stderr]) stream.on('data', (d) => driverLog.push(String(d)));
  let driver = null;
  try {
    await waitForServer(`http://127.0.0.1:${port}/status`, 20000);
    driver = await new Builder().usingServer(`http://127.0.0.1:${port}`).withCapabilities({
      browserName: 'MiniBrowser',
      // A prompt stays open for the test's dialog handler (see WebKitPage.evaluate).
      unhandledPromptBehavior: 'ignore',
      'webkitgtk:browserOptions': { binary: process.env.MINIBROWSER || MINIBROWSER, args: ['--automation', '--autoplay-policy=allow'] },
    }).build();
    await driver.manage().setTimeouts({ script: 300000 });
    const browser = { driver, By, Origin, nextId: 1, current: null, handles: [] };
    let first = true;
    browser.newPage = async () => {
      let handle;
      if (first) {
        first = false;
        handle = await driver.getWindowHandle();
      } else {
        // A window of its own, not a tab: WebDriver's pointer actions in a MiniBrowser tab opened
        // beside another never complete (the first gesture's click waited for ever).
        await driver.switchTo().newWindow('window');
        handle = await driver.getWindowHandle();
      }
      browser.current = handle;
      browser.handles.push(handle);
      return new WebKitPage(browser, handle);
    };
    return await fn(browser);
  } catch (e) {
    if (driverLog.length) e.message += `\nWebKitWebDriver: ${driverLog.join('').trim().slice(-2000)}`;
    throw e;
  } finally {
    if (driver) await driver.quit().catch(() => {});
    webDriver.kill();
    x.stop();
  }
}

function withBrowser(engine, fn) {
  switch (engine) {
    case 'chromium': return withChromium(['--allow-file-access-from-files'], fn);
    case 'firefox': return withFirefox(fn);
    case 'webkit': return withWebKit(fn);
    default: throw new Error(`no browser engine ${engine} (${ENGINES.join(', ')})`);
  }
}

// The engines named in $SCREENREEL_BROWSERS (comma-separated), by default all.
function enginesWanted() {
  const wanted = (process.env.SCREENREEL_BROWSERS || ENGINES.join(',')).split(',').map((e) => e.trim()).filter((e) => e);
  for (const e of wanted) if (!ENGINES.includes(e)) throw new Error(`no browser engine ${e} (${ENGINES.join(', ')})`);
  return wanted;
}

module.exports = { withBrowser, enginesWanted, ENGINES };
