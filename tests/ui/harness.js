// Drives Debian's chromium headless against the pages of dist-ui, served under an origin of
// their own. A fake script bridge, injected before the page's scripts, stands in for the
// native side: it records every command call, answers from fixtures and sends events. The
// locale and time zone are pinned, the page clock is faked, and the sound context is a stub
// that records the notes it is asked to play.
'use strict';

const fs = require('node:fs');
const path = require('node:path');
const { chromium } = require('playwright-core');

const ORIGIN = 'http://tirnel.localhost';
const UI = path.resolve(__dirname, '../../dist-ui');
const FIXTURES = path.resolve(__dirname, 'fixtures');
const SCREENSHOTS = path.resolve(__dirname, '../../build/ui-screenshots');

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.svg': 'image/svg+xml' };

// Debian's headless shell of chromium: its engine without the desktop browser around it, which
// takes half the time and processor of a run; TIRNEL_CHROMIUM names another build, the whole
// browser at /usr/bin/chromium for one.
function launch() {
  return chromium.launch({
    executablePath: process.env.TIRNEL_CHROMIUM || '/usr/bin/chromium-headless-shell',
    args: ['--no-sandbox', '--autoplay-policy=no-user-gesture-required'],
  });
}

// /fixtures/... from the tests' own folder, everything else from dist-ui.
function serve(route) {
  const { pathname } = new URL(route.request().url());
  const [root, relative] = pathname.startsWith('/fixtures/')
    ? [FIXTURES, pathname.slice('/fixtures/'.length)]
    : [UI, pathname.slice(1)];
  const file = path.resolve(root, relative);
  if (!file.startsWith(root + path.sep) || !fs.existsSync(file)) return route.fulfill({ status: 404, body: 'not found' });
  return route.fulfill({
    status: 200,
    contentType: TYPES[path.extname(file)] || 'application/octet-stream',
    headers: { 'Content-Security-Policy': "default-src 'self'; style-src 'self' 'unsafe-inline'; script-src 'self'" },
    body: fs.readFileSync(file),
  });
}

// Runs in the page before its own scripts, on every load.
function fakeNativeSide(config) {
  if (config.storage && !localStorage.getItem('test-seeded')) {
    for (const [key, value] of Object.entries(config.storage)) localStorage.setItem(key, value);
    localStorage.setItem('test-seeded', '1');
  }
  const calls = [];
  // The pill's drawn areas go apart from the calls: they follow every change of the bar.
  const drawn = [];
  const listeners = new Map();
  const answers = Object.assign({}, config.answers);
  // An answer is one outcome, or a list of outcomes given in turn, the last one for good.
  const invoke = (command, args) => {
    if (command === 'pill_drawn') {
      drawn.push(args.area === undefined ? null : args.area);
      return Promise.resolve(null);
    }
    // Copied as the real bridge sends them, so that later changes on the page leave the record be.
    calls.push({ command, args: args === undefined ? {} : JSON.parse(JSON.stringify(args)) });
    const given = answers[command];
    const answer = Array.isArray(given) ? (given.length > 1 ? given.shift() : given[0]) : given;
    if (answer && 'error' in answer) return Promise.reject(answer.error);
    return Promise.resolve(answer ? answer.value : null);
  };
  const listen = (name, handler) => {
    if (!listeners.has(name)) listeners.set(name, new Set());
    listeners.get(name).add(handler);
    return Promise.resolve(() => listeners.get(name).delete(handler));
  };
  Object.defineProperty(window, '__TIRNEL__', {
    value: Object.freeze({ core: Object.freeze({ invoke }), event: Object.freeze({ listen }) }),
  });

  const sound = { contexts: 0, resumed: 0, suspended: 0, notes: [] };
  class FakeAudioContext {
    constructor() {
      sound.contexts += 1;
      this.currentTime = 1;
      this.destination = {};
    }
    resume() {
      sound.resumed += 1;
      return Promise.resolve();
    }
    suspend() {
      sound.suspended += 1;
      return Promise.resolve();
    }
    createOscillator() {
      const note = { type: null, frequency: { value: 0 }, start: null, stop: null, gain: null };
      sound.notes.push(note);
      return {
        set type(value) { note.type = value; },
        frequency: note.frequency,
        connect: (gain) => { note.gain = gain.steps; },
        start: (at) => { note.start = at; },
        stop: (at) => { note.stop = at; },
      };
    }
    createGain() {
      const steps = [];
      return {
        steps,
        gain: {
          setValueAtTime: (value, at) => steps.push(['set', value, at]),
          linearRampToValueAtTime: (value, at) => steps.push(['linear', value, at]),
          exponentialRampToValueAtTime: (value, at) => steps.push(['exponential', value, at]),
        },
        connect: () => {},
      };
    }
  }
  window.AudioContext = FakeAudioContext;

  window.__fake = {
    calls,
    drawn,
    answers,
    sound,
    // How many handlers each event has.
    subscriptions: () => Object.fromEntries(Array.from(listeners, ([name, handlers]) => [name, handlers.size])),
    emit: (name, payload) => {
      for (const handler of Array.from(listeners.get(name) || [])) handler({ event: name, payload });
    },
  };
}

// A browser context with the pinned locale and zone; `storage` seeds local storage once, and
// `answers` maps a command to its outcome, { value } or { error }, or to a list of them.
async function openContext(browser, {
  locale = 'en-US', timezoneId = 'America/New_York', storage, answers, viewport = { width: 640, height: 120 },
} = {}) {
  const context = await browser.newContext({ locale, timezoneId, viewport });
  await context.route(`${ORIGIN}/**`, serve);
  await context.addInitScript(fakeNativeSide, { storage: storage || null, answers: answers || {} });
  return context;
}

async function openPage(context, page = 'pill.html') {
  const tab = await context.newPage();
  const errors = [];
  tab.on('pageerror', (error) => errors.push(error));
  tab.errors = errors;
  // Time stands still unless a test moves it. The installed clock runs in real time until it is
  // paused, and it may only be paused ahead of where it stands: it starts a day earlier, so that
  // no stall of a loaded machine between the two calls can carry it past the pause.
  await tab.clock.install({ time: new Date('2026-10-13T09:00:01-04:00') });
  await tab.clock.pauseAt(new Date('2026-10-14T09:00:01-04:00'));
  await tab.goto(`${ORIGIN}/${page}`);
  return tab;
}

const emit = (page, name, payload) => page.evaluate(([n, p]) => window.__fake.emit(n, p), [name, payload]);
const pill = (page, payload) => emit(page, 'pill', payload);
// The calls recorded since the last look, and forgets them.
const takeCalls = (page) => page.evaluate(() => window.__fake.calls.splice(0));
// The drawn areas the pill told since the last look, and forgets them.
const takeDrawn = (page) => page.evaluate(() => window.__fake.drawn.splice(0));
const answer = (page, command, outcome) =>
  page.evaluate(([c, o]) => { window.__fake.answers[c] = o; }, [command, outcome]);
// Lets awaited command answers reach the page script.
const settle = (page) => page.evaluate(() => new Promise((resolve) => queueMicrotask(() => queueMicrotask(resolve))));

// CSS transitions run on real time, not the page clock: jump every finite one to its end.
const finishMotion = (page) =>
  page.evaluate(() => {
    for (const animation of document.getAnimations()) {
      if (Number.isFinite(animation.effect.getComputedTiming().endTime)) animation.finish();
    }
  });

// What the bar shows, as the user would read it.
const bar = (page) =>
  page.evaluate(() => {
    const element = document.getElementById('pill');
    const caption = document.getElementById('text');
    return {
      state: element.dataset.state,
      mode: element.dataset.mode || '',
      caption: caption.textContent,
      captionTranslated: caption.getAttribute('translate') !== 'no',
      captionClass: caption.className,
      tooltip: caption.getAttribute('title'),
      badge: document.getElementById('badge').textContent,
      chips: Array.from(document.querySelectorAll('#actions button')).map((chip) => chip.textContent),
      level: element.style.getPropertyValue('--level'),
      classes: Array.from(element.classList),
    };
  });

// The controls that the stylesheet shows in the current state.
const CONTROLS = ['badge', 'text', 'undo', 'actions', 'meet-take', 'meet-close', 'remind-close', 'task-go',
  'task-stop', 'read-pause', 'read-stop', 'event-add', 'event-close', 'rescue-retry', 'rescue-close'];
const visibleControls = (page) =>
  page.evaluate((ids) => ids.filter((id) => {
    const element = document.getElementById(id);
    return element.checkVisibility({ visibilityProperty: true });
  }), CONTROLS);

async function screenshot(page, name) {
  await finishMotion(page);
  fs.mkdirSync(SCREENSHOTS, { recursive: true });
  await page.screenshot({ path: path.join(SCREENSHOTS, `${name}.png`), omitBackground: true });
}

module.exports = {
  ORIGIN, launch, openContext, openPage, emit, pill, takeCalls, takeDrawn, answer, settle, finishMotion, bar, visibleControls, screenshot,
};
