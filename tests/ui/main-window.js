// The main page opened on the fake bridge: a state snapshot with the defaults of a fresh
// install to boot from, and the looks at the page that the tests of its views share.
'use strict';
const { before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');

const WINDOW = { width: 940, height: 660 };

// The bindings the native side restores as defaults.
const DEFAULT_SHORTCUTS = {
  dictate: [17, 91], hands_free: [17, 91, 32], command: [17, 91, 18],
  paste_last: [16, 18, 90], copy_last: [16, 18, 88], cancel: [27],
};

const MODELS = [
  { id: 'base', label: 'Fast', bytes: 292886385, installed: false },
  { id: 'small', label: 'Accurate', bytes: 969477513, installed: false },
];

// Members besides `settings` and `session` replace those of the snapshot.
function snapshot({ settings = {}, session = true, ...rest } = {}) {
  return {
    settings: {
      format_level: 'medium', language: 'en', translate_to: '', email_client: 'auto', display_name: '',
      auto_learn: true, voice_commands: true, sounds: true, mute_media: false, privacy: false, history_hours: 24,
      meeting_detect: true, notes_days: 90, mic: '', vocabulary: ['Tirnel'], snippets: [], private_mode: 'off',
      private_apps: [], local_model: 'base', onboarded: true, shortcuts: DEFAULT_SHORTCUTS,
      ...settings,
    },
    usage: {},
    history: [],
    keys: { session },
    version: '0.2.31',
    updateReady: null,
    launchAtLogin: false,
    localModels: MODELS.map((model) => ({ ...model })),
    styleRules: [],
    ...rest,
  };
}

// One browser for the whole test file; the returned function gives it.
function sharedBrowser() {
  const held = {};
  before(async () => { held.browser = await h.launch(); });
  after(async () => { await held.browser.close(); });
  return () => held.browser;
}

// Runs the test's body on the page, checks that the page threw nothing, and closes it.
async function closing(page, body) {
  try {
    await body();
    assert.deepEqual(page.errors, []);
  } finally {
    await page.context().close();
  }
}

// Boots the main page with these command answers; `page.context()` closes it.
async function openMain(browser, answers) {
  const context = await h.openContext(browser, { viewport: WINDOW, answers });
  const page = await h.openPage(context, 'index.html');
  await h.settle(page);
  return page;
}

// Opens the main page booted from `state` with the other answers given, on the view named;
// `native` is a [script, argument] pair run after the fake bridge on every load, standing in for
// more of the native side; `close()` also checks that the page raised no error.
async function openView(browser, {
  state = snapshot(), answers = {}, view = 'settings', storage, native, locale,
} = {}) {
  const context = await h.openContext(browser, {
    viewport: WINDOW, storage, locale, answers: { get_state: { value: state }, list_mics: { value: [] }, ...answers },
  });
  if (native) await context.addInitScript(...native);
  const page = await h.openPage(context, 'index.html');
  await h.settle(page);
  if (view) await page.click(`button.nav[data-view="${view}"]`);
  await h.takeCalls(page);
  page.close = async () => {
    assert.deepEqual(page.errors, []);
    await context.close();
  };
  return page;
}

const text = (page, selector) => page.evaluate((s) => document.querySelector(s).textContent, selector);
const shown = (page, selector) =>
  page.evaluate((s) => document.querySelector(s).checkVisibility({ visibilityProperty: true }), selector);
// The texts of the elements matching `selector`, as shown.
const texts = (page, selector) =>
  page.evaluate((s) => Array.from(document.querySelectorAll(s)).map((node) => node.textContent), selector);
const toastShown = (page) =>
  page.evaluate(() => {
    const box = document.getElementById('toast');
    return box.classList.contains('show') ? box.textContent : null;
  });
// The settings records sent with save_settings since the last look.
const saves = async (page) =>
  (await h.takeCalls(page)).filter((call) => call.command === 'save_settings').map((call) => call.args.settings);
// The calls since the last look, without the forwarding of the keys that the test pressed.
const takeCommands = async (page) => (await h.takeCalls(page)).filter((call) => call.command !== 'window_key');
// The arguments of one command's calls since the last look at all calls.
const callsOf = async (page, command) => (await h.takeCalls(page)).filter((call) => call.command === command).map((call) => call.args);
// What the onboarding overlay shows: the visible step, each step's number line and the dots.
const onboarding = (page) =>
  page.evaluate(() => {
    const overlay = document.getElementById('onboarding');
    const steps = Array.from(overlay.querySelectorAll('.step'));
    return {
      open: overlay.checkVisibility(),
      shown: steps.filter((step) => step.checkVisibility()).map((step) => step.dataset.step),
      numbers: steps.filter((step) => step.querySelector('.eyebrow')).map((step) => step.querySelector('.eyebrow').textContent),
      dots: Array.from(overlay.querySelectorAll('.dots i')).map((dot) => dot.className),
    };
  });
const focused = (page) => page.evaluate(() => document.activeElement && document.activeElement.id);

module.exports = {
  WINDOW, DEFAULT_SHORTCUTS, MODELS, snapshot, sharedBrowser, closing, openMain, openView, text, texts, shown, toastShown,
  saves, takeCommands, callsOf, onboarding, focused,
};
