'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { snapshot, openView, toastShown, shown, saves, texts, MODELS } = require('./main-window');

let browser;
before(async () => { browser = await h.launch(); });
after(async () => { await browser.close(); });

const READY = 'Speech is recognized on this PC, so your voice never leaves it. Works offline too.';
const NO_MODEL = 'Download a speech model below to turn this on. Your voice then never leaves this PC.';

const models = (installed) => MODELS.map((model) => ({ ...model, installed: installed.includes(model.id) }));

// Each model row as read: label, size, then its buttons (with "disabled") or its progress.
const rows = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#model-list .model')).map((row) => {
  const parts = [row.querySelector('b').textContent, row.querySelector('small').textContent];
  const bar = row.querySelector('progress');
  if (bar) parts.push(`bar ${bar.value}`, row.querySelectorAll('small')[1].textContent);
  for (const button of row.querySelectorAll('button')) parts.push(button.disabled ? `${button.textContent} (disabled)` : button.textContent);
  return parts.join(' | ');
}));
const mode = (page) => page.evaluate(() => {
  const select = document.getElementById('private-mode');
  return { value: select.value, disabled: select.disabled, hint: document.getElementById('private-hint').textContent };
});
// The next `count` calls of `command` stay unanswered until `release` settles them, in turn.
const hold = (page, command, count = 1) => page.evaluate(([c, n]) => {
  window.__held = window.__held || {};
  window.__held[c] = [];
  window.__fake.answers[c] = Array.from({ length: n }, () => ({
    value: new Promise((resolve, reject) => window.__held[c].push({ resolve, reject })),
  }));
}, [command, count]);
const release = (page, command, index, error) => page.evaluate(([c, i, e]) => {
  const held = window.__held[c][i];
  if (e) held.reject(e); else held.resolve(null);
}, [command, index, error || null]);
// The failure lines of the model list: the row above each, its sentence, and whether it is announced.
const failures = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#model-list .model-error')).map((line) =>
  [line.previousElementSibling.querySelector('b').textContent, line.textContent, line.getAttribute('role') === 'alert'
    && line.checkVisibility()]));
const modelButton = (page, label, text) => page.click(`#model-list .model:has(b:text-is("${label}")) button:text-is("${text}")`);

describe('speech models', () => {
  it('without a model: the mode is off and disabled, and both models offer a download with their sizes', async () => {
    const page = await openView(browser);
    assert.deepEqual(await mode(page), { value: 'off', disabled: true, hint: NO_MODEL });
    assert.deepEqual(await rows(page), ['Fast | 293 MB | Download', 'Accurate | 969 MB | Download']);
    await page.close();
  });

  it('shows the progress of a download, ignores other models, and uses the first model downloaded', async () => {
    // "base" is the stored choice but not installed: downloading "small" first makes it the one in use.
    const page = await openView(browser);
    await hold(page, 'local_download');
    await modelButton(page, 'Accurate', 'Download');
    assert.deepEqual(await rows(page), ['Fast | 293 MB | Download', 'Accurate | 969 MB | bar 0 | 0%']);
    const seen = [];
    for (const [id, done, total] of [['small', 50, 100], ['small', 200, 300], ['base', 10, 20], ['small', 300, 300]]) {
      await h.emit(page, 'model-progress', { id, done, total });
      seen.push((await rows(page)).join(' / '));
    }
    assert.deepEqual(seen, [
      'Fast | 293 MB | Download / Accurate | 969 MB | bar 0.5 | 50%',
      'Fast | 293 MB | Download / Accurate | 969 MB | bar 0.6666666666666666 | 67%',
      'Fast | 293 MB | Download / Accurate | 969 MB | bar 0.6666666666666666 | 67%',
      'Fast | 293 MB | Download / Accurate | 969 MB | bar 1 | 100%',
    ]);
    assert.deepEqual((await h.takeCalls(page)).map((c) => [c.command, c.args]), [['local_download', { id: 'small' }]]);
    await release(page, 'local_download', 0);
    await h.settle(page);
    assert.deepEqual((await saves(page)).map((s) => s.local_model), ['small']);
    assert.equal(await toastShown(page), 'On-device speech is ready. Choose when to use it above.');
    assert.deepEqual(await rows(page), ['Fast | 293 MB | Download', 'Accurate | 969 MB | In use (disabled) | Remove']);
    assert.deepEqual(await mode(page), { value: 'off', disabled: false, hint: READY });
    // Progress after the download has ended changes nothing.
    await h.emit(page, 'model-progress', { id: 'small', done: 1, total: 2 });
    assert.deepEqual(await rows(page), ['Fast | 293 MB | Download', 'Accurate | 969 MB | In use (disabled) | Remove']);
    await page.close();
  });

  it('runs both downloads at once; a second model keeps the one in use, a failed one offers the download again', async () => {
    const page = await openView(browser, { state: snapshot({ settings: { local_model: 'small' } }) });
    await hold(page, 'local_download', 2);
    await modelButton(page, 'Fast', 'Download');
    await modelButton(page, 'Accurate', 'Download');
    await h.emit(page, 'model-progress', { id: 'base', done: 1, total: 4 });
    await h.emit(page, 'model-progress', { id: 'small', done: 3, total: 4 });
    assert.deepEqual(await rows(page), ['Fast | 293 MB | bar 0.25 | 25%', 'Accurate | 969 MB | bar 0.75 | 75%']);
    await release(page, 'local_download', 1);
    await h.settle(page);
    await release(page, 'local_download', 0, "The downloaded speech model didn't match. Try again.");
    await h.settle(page);
    assert.deepEqual(await rows(page), ['Fast | 293 MB | Download', 'Accurate | 969 MB | In use (disabled) | Remove']);
    assert.deepEqual(await failures(page), [['Fast', "The downloaded speech model didn't match. Try again.", true]]);
    // "small" was already the stored choice: nothing to save.
    assert.deepEqual(await saves(page), []);
    await page.close();
  });

  it('says why a download failed under its row, in place of a toast, until the next try', async () => {
    const page = await openView(browser, {
      state: snapshot({ settings: { local_model: 'small' }, localModels: models(['small']) }),
    });
    await hold(page, 'local_download', 2);
    await modelButton(page, 'Fast', 'Download');
    await release(page, 'local_download', 0, 'Couldn\'t reach the <b>model</b> host. Check your connection.');
    await h.settle(page);
    assert.equal(await toastShown(page), null);
    assert.deepEqual(await failures(page), [['Fast', 'Couldn\'t reach the <b>model</b> host. Check your connection.', true]]);
    // Other renders of the list keep it; trying again clears it while the download runs.
    await page.selectOption('#private-mode', 'always');
    assert.equal((await failures(page)).length, 1);
    await modelButton(page, 'Fast', 'Download');
    assert.deepEqual(await failures(page), []);
    await release(page, 'local_download', 1);
    await h.settle(page);
    assert.deepEqual(await failures(page), []);
    assert.deepEqual(await rows(page), ['Fast | 293 MB | Use | Remove', 'Accurate | 969 MB | In use (disabled) | Remove']);
    await page.close();
  });

  it('downloading "base" while "small" is in use keeps "small"; "base" then offers "Use"', async () => {
    const page = await openView(browser, {
      state: snapshot({ settings: { local_model: 'small' }, localModels: models(['small']) }),
    });
    await modelButton(page, 'Fast', 'Download');
    await h.settle(page);
    assert.deepEqual(await saves(page), []);
    assert.deepEqual(await rows(page), ['Fast | 293 MB | Use | Remove', 'Accurate | 969 MB | In use (disabled) | Remove']);
    await modelButton(page, 'Fast', 'Use');
    await h.settle(page);
    assert.deepEqual((await saves(page)).map((s) => s.local_model), ['base']);
    assert.deepEqual(await rows(page), ['Fast | 293 MB | In use (disabled) | Remove', 'Accurate | 969 MB | Use | Remove']);
    await page.close();
  });

  it('removing the only model while always private turns the mode off and disables it', async () => {
    const page = await openView(browser, {
      state: snapshot({ settings: { private_mode: 'always' }, localModels: models(['base']) }),
    });
    assert.deepEqual(await mode(page), { value: 'always', disabled: false, hint: READY });
    await modelButton(page, 'Fast', 'Remove');
    await h.settle(page);
    const calls = await h.takeCalls(page);
    assert.deepEqual(calls.map((c) => [c.command, c.command === 'local_remove' ? c.args : c.args.settings.private_mode]),
      [['local_remove', { id: 'base' }], ['save_settings', 'off']]);
    assert.deepEqual(await mode(page), { value: 'off', disabled: true, hint: NO_MODEL });
    assert.deepEqual(await rows(page), ['Fast | 293 MB | Download', 'Accurate | 969 MB | Download']);
    await page.close();
  });

  it('removing the model in use leaves the choice on it, so the other model offers "Use"', async () => {
    const page = await openView(browser, {
      state: snapshot({ settings: { local_model: 'base', private_mode: 'always' }, localModels: models(['base', 'small']) }),
    });
    await modelButton(page, 'Fast', 'Remove');
    await h.settle(page);
    assert.deepEqual(await saves(page), []);
    assert.deepEqual(await rows(page), ['Fast | 293 MB | Download', 'Accurate | 969 MB | Use | Remove']);
    assert.equal((await mode(page)).value, 'always');
    await page.close();
  });

  it('a failed removal changes nothing and says nothing', async () => {
    const page = await openView(browser, {
      state: snapshot({ localModels: models(['base']) }), answers: { local_remove: { error: 'busy' } },
    });
    await modelButton(page, 'Fast', 'Remove');
    await h.settle(page);
    assert.equal(await toastShown(page), null);
    assert.deepEqual(await rows(page), ['Fast | 293 MB | In use (disabled) | Remove', 'Accurate | 969 MB | Download']);
    await page.close();
  });
});

describe('private mode and private apps', () => {
  const NOW = Date.parse('2026-10-14T09:00:01-04:00');
  const history = (apps) => apps.map((app, index) => ({ at: NOW - index * 1000, app, text: 'x', raw: '', kind: 'dictation', words: 1 }));
  const chips = (page) => texts(page, '#private-apps .chip');
  const suggestions = (page) => texts(page, '#private-suggest button');
  const installed = { localModels: models(['base']) };

  it('saves the mode and shows the private apps only for "apps"', async () => {
    const page = await openView(browser, { state: snapshot(installed) });
    const seen = [];
    for (const value of ['apps', 'always', 'off']) {
      await page.selectOption('#private-mode', value);
      await h.settle(page);
      seen.push([value, await shown(page, '#private-apps-row'), (await saves(page)).map((s) => s.private_mode)]);
    }
    assert.deepEqual(seen, [['apps', true, ['apps']], ['always', false, ['always']], ['off', false, ['off']]]);
    await page.close();
  });

  const names = [
    ['chrome.exe (Gmail)', 'Gmail'], ['slack.exe', 'slack'], ['SLACK.EXE', 'SLACK'], ['Code.Exe', 'Code'],
    ['notepad', 'notepad'], ['', ''], [undefined, ''], ['unknown', 'unknown'], ['a (b) (c)', 'b'],
  ];
  it('names apps from history without the ".exe" and with what the parentheses hold', async () => {
    const page = await openView(browser);
    const labels = await page.evaluate((apps) => apps.map((app) => appLabel(app)), names.map(([app]) => app));
    assert.deepEqual(labels, names.map(([, label]) => label));
    await page.close();
  });

  it('suggests up to four recent apps, spelled as in history, without those in the list', async () => {
    const apps = ['chrome.exe (Gmail)', 'slack.exe', 'SLACK.EXE', 'slack.exe', '', 'outlook.exe', 'code.exe', 'figma.exe'];
    const page = await openView(browser, { state: snapshot({ ...installed, history: history(apps), settings: { private_mode: 'apps' } }) });
    assert.deepEqual(await suggestions(page), ['+ Gmail', '+ slack', '+ SLACK', '+ outlook']);
    await page.click('#private-suggest button:nth-child(2)');
    await h.settle(page);
    assert.deepEqual((await saves(page)).map((s) => s.private_apps), [['slack']]);
    assert.deepEqual(await chips(page), ['slack×']);
    assert.deepEqual(await suggestions(page), ['+ Gmail', '+ outlook', '+ code', '+ figma']);
    await page.close();
  });

  const additions = [
    { name: 'a name with blanks is stored trimmed', list: [], typed: '  1password ', stored: ['1password'], left: '' },
    { name: 'a name in the list in other case is ignored', list: ['outlook'], typed: 'Outlook', stored: null, left: 'Outlook' },
    { name: 'an empty name is ignored', list: [], typed: '   ', stored: null, left: '   ' },
  ];
  for (const { name, list, typed, stored, left } of additions) {
    it(name, async () => {
      const page = await openView(browser, { state: snapshot({ ...installed, settings: { private_mode: 'apps', private_apps: list } }) });
      await page.fill('#private-app', typed);
      await page.press('#private-app', 'Enter');
      await h.settle(page);
      assert.deepEqual((await saves(page)).map((s) => s.private_apps), stored ? [stored] : []);
      assert.equal(await page.inputValue('#private-app'), left);
      assert.deepEqual(await chips(page), (stored || list).map((app) => `${app}×`));
      await page.close();
    });
  }

  it('removes an app by its exact name', async () => {
    const page = await openView(browser, {
      state: snapshot({ ...installed, settings: { private_mode: 'apps', private_apps: ['Slack', 'slack', 'outlook'] } }),
    });
    await page.click('#private-apps .chip:nth-child(2) button[title="Remove"]');
    await h.settle(page);
    assert.deepEqual((await saves(page)).map((s) => s.private_apps), [['Slack', 'outlook']]);
    assert.deepEqual(await chips(page), ['Slack×', 'outlook×']);
    await page.close();
  });
});
