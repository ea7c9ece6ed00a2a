'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { snapshot, openView, toastShown, saves, texts } = require('./main-window');

let browser;
before(async () => { browser = await h.launch(); });
after(async () => { await browser.close(); });

const REFUSED = 'That word is already in your dictionary';

describe('dictionary', () => {
  const chips = (page) => texts(page, '#words .chip > span');

  const cases = [
    { typed: 'tirnel', stored: ['Tirnel'], message: REFUSED },
    { typed: '  Kubernetes  ', stored: ['Tirnel', 'Kubernetes'], message: null },
    { typed: 'DANA', stored: ['Tirnel', 'Dana'], message: REFUSED, before: ['Tirnel', 'Dana'] },
    { typed: '   ', stored: ['Tirnel'], message: null },
  ];
  for (const { typed, stored, message, before: words = ['Tirnel'] } of cases) {
    it(`adding ${JSON.stringify(typed)} to ${JSON.stringify(words)} keeps ${JSON.stringify(stored)}`, async () => {
      const page = await openView(browser, { view: 'dictionary', state: snapshot({ settings: { vocabulary: words } }) });
      await page.fill('#word-input', typed);
      await page.click('#word-form button[type="submit"]');
      await h.settle(page);
      assert.deepEqual(await chips(page), stored);
      assert.equal(await toastShown(page), message);
      assert.equal(await page.inputValue('#word-input'), '');
      const sent = await saves(page);
      assert.deepEqual(sent.map((s) => s.vocabulary), stored.length > words.length ? [stored] : []);
      await page.close();
    });
  }

  it('keeps the product word without a remove button and removes any other word', async () => {
    const page = await openView(browser, { view: 'dictionary', state: snapshot({ settings: { vocabulary: ['Tirnel', 'Dana', 'Acme'] } }) });
    const buttons = await page.evaluate(() => Array.from(document.querySelectorAll('#words .chip'))
      .map((chip) => [chip.title, chip.querySelectorAll('button').length]));
    assert.deepEqual(buttons, [['Always included', 0], ['', 1], ['', 1]]);
    assert.equal(await page.getAttribute('#words .chip:nth-child(2) > span', 'translate'), 'no');
    await page.click('#words .chip:nth-child(2) button[title="Remove"]');
    await h.settle(page);
    assert.deepEqual(await chips(page), ['Tirnel', 'Acme']);
    assert.deepEqual((await saves(page)).map((s) => s.vocabulary), [['Tirnel', 'Acme']]);
    await page.close();
  });

  it('shows the empty note without words, and words learned from the pill as they come', async () => {
    const page = await openView(browser, { view: 'dictionary', state: snapshot({ settings: { vocabulary: [] } }) });
    assert.deepEqual(await texts(page, '#words .empty b'), ['No words yet']);
    await h.answer(page, 'get_state', { value: snapshot({ settings: { vocabulary: ['Tirnel', 'Zoë'] } }) });
    await h.emit(page, 'settings-changed');
    await h.settle(page);
    assert.deepEqual(await chips(page), ['Tirnel', 'Zoë']);
    await page.close();
  });
});

describe('snippets', () => {
  const CAL = { trigger: 'my calendar link', text: 'https://cal.example/dana' };
  const ADDRESS = { trigger: 'my address', text: '1 Main St\nSpringfield' };
  const SIGN = { trigger: 'sign off', text: 'Best,\nDana' };
  const shownSnippets = (page) => page.evaluate(() => Array.from(document.querySelectorAll('#snippets .snippet'))
    .map((row) => [row.querySelector('.trigger').textContent, row.querySelector('.expansion').textContent]));

  const cases = [
    { name: 'a new trigger is appended, its text stored as typed', before: [CAL], trigger: ' my address ', text: '\n 1 Main St \n',
      after: [CAL, { trigger: 'my address', text: '\n 1 Main St \n' }], message: null },
    { name: 'a trigger in other letter case replaces the old snippet, last', before: [CAL, ADDRESS], trigger: 'My Calendar Link',
      text: 'https://cal.example/new', after: [ADDRESS, { trigger: 'My Calendar Link', text: 'https://cal.example/new' }], message: null },
    { name: 'a text of blanks is refused', before: [CAL], trigger: 'empty', text: '  \n ', after: [CAL],
      message: 'Add both a phrase and the text to insert' },
    { name: 'an empty trigger is refused', before: [], trigger: '   ', text: 'something', after: [],
      message: 'Add both a phrase and the text to insert' },
  ];
  for (const { name, before: stored, trigger, text, after: expected, message } of cases) {
    it(name, async () => {
      const page = await openView(browser, { view: 'snippets', state: snapshot({ settings: { snippets: stored } }) });
      await page.fill('#snippet-trigger', trigger);
      await page.fill('#snippet-text', text);
      await page.click('#snippet-form button[type="submit"]');
      await h.settle(page);
      assert.equal(await toastShown(page), message);
      assert.deepEqual((await saves(page)).map((s) => s.snippets), message ? [] : [expected]);
      assert.deepEqual(await shownSnippets(page), expected.map((s) => [s.trigger, s.text]));
      const fields = [await page.inputValue('#snippet-trigger'), await page.inputValue('#snippet-text')];
      assert.deepEqual(fields, message ? [trigger, text] : ['', '']);
      await page.close();
    });
  }

  it('deleting the second of three keeps the first and third in order', async () => {
    const page = await openView(browser, { view: 'snippets', state: snapshot({ settings: { snippets: [CAL, ADDRESS, SIGN] } }) });
    await page.hover('#snippets .snippet:nth-child(2)');
    await page.click('#snippets .snippet:nth-child(2) button[title="Delete"]');
    await h.settle(page);
    assert.deepEqual((await saves(page)).map((s) => s.snippets), [[CAL, SIGN]]);
    assert.deepEqual(await shownSnippets(page), [[CAL.trigger, CAL.text], [SIGN.trigger, SIGN.text]]);
    await page.close();
  });

  it('shows the empty note without snippets, and the row actions only under the pointer', async () => {
    const page = await openView(browser, { view: 'snippets', state: snapshot({ settings: { snippets: [CAL] } }) });
    const opacity = () => page.evaluate(() => getComputedStyle(document.querySelector('#snippets .actions')).opacity);
    assert.equal(await opacity(), '0');
    await page.hover('#snippets .snippet');
    assert.equal(await opacity(), '1');
    await page.click('#snippets .snippet button[title="Delete"]');
    await h.settle(page);
    assert.deepEqual(await texts(page, '#snippets .empty b'), ['No snippets yet']);
    await page.close();
  });
});
