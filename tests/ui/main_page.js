// The main window on the fake bridge for the settings-side tests: a boot snapshot with the
// defaults of a fresh install, one page per case, and reads of what the user sees.
'use strict';

const assert = require('node:assert/strict');
const h = require('./harness');

const WINDOW = { width: 940, height: 660 };

const MODELS = [
  { id: 'base', label: 'Fast', bytes: 292886385, installed: false },
  { id: 'small', label: 'Accurate', bytes: 969477513, installed: false },
];

function snapshot({ settings = {}, ...rest } = {}) {
  return {
    settings: {
      format_level: 'medium', language: 'en', translate_to: '', email_client: 'auto', display_name: '',
      auto_learn: true, voice_commands: true, sounds: true, mute_media: false, privacy: false, history_hours: 24,
      meeting_detect: true, notes_days: 90, mic: '', vocabulary: ['Tirnel'], snippets: [], private_mode: 'off',
      private_apps: [], local_model: 'base', onboarded: true,
      ...settings,
    },
    usage: {},
    history: [],
    keys: { session: true },
    version: '0.2.31',
    updateReady: null,
    launchAtLogin: false,
    localModels: MODELS.map((model) => ({ ...model })),
    styleRules: [],
    ...rest,
  };
}

// Opens the main page booted from `state` (a snapshot) with the other answers given, on
// the view named; `close()` also checks that the page raised no error.
async function openMain(browser, { state = snapshot(), answers = {}, view = 'settings', storage } = {}) {
  const context = await h.openContext(browser, {
    viewport: WINDOW, storage, answers: { get_state: { value: state }, list_mics: { value: [] }, ...answers },
  });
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

const toastShown = (page) =>
  page.evaluate(() => {
    const box = document.getElementById('toast');
    return box.classList.contains('show') ? box.textContent : null;
  });
const visible = (page, selector) =>
  page.evaluate((s) => document.querySelector(s).checkVisibility({ visibilityProperty: true }), selector);
// The settings records sent with save_settings since the last look.
const saves = async (page) =>
  (await h.takeCalls(page)).filter((call) => call.command === 'save_settings').map((call) => call.args.settings);
// The texts of the elements matching `selector`, as shown.
const texts = (page, selector) =>
  page.evaluate((s) => Array.from(document.querySelectorAll(s)).map((node) => node.textContent), selector);

module.exports = { snapshot, openMain, toastShown, visible, saves, texts, MODELS };
