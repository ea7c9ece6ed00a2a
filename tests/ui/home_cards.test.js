'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { snapshot, sharedBrowser, openView, texts, toastShown } = require('./main-window');

const browser = sharedBrowser();

const storageOf = (page, key) => page.evaluate((k) => localStorage.getItem(k), key);
const openHome = (state, storage) => openView(browser(), { state, storage, view: null });

describe("what's new", () => {
  const cases = [
    ['a first run writes the running version as seen and shows nothing',
      snapshot({ settings: { onboarded: false }, version: '0.2.0' }), {}, { hidden: true, seen: '0.2.0' }],
    ['an onboarded user without a seen version counts as a first run',
      snapshot({ version: '0.2.0' }), {}, { hidden: true, seen: '0.2.0' }],
    ['a version missing from the table never shows and leaves the seen version',
      snapshot({ version: '0.2.31' }), { 'whats-new-seen': '0.1.9' }, { hidden: true, seen: '0.1.9' }],
    ['the version already seen stays hidden', snapshot({ version: '0.2.0' }), { 'whats-new-seen': '0.2.0' }, { hidden: true, seen: '0.2.0' }],
  ];
  for (const [name, state, storage, expected] of cases) {
    it(name, async () => {
      const page = await openHome(state, storage);
      assert.deepEqual({ hidden: await page.isHidden('#whats-new'), seen: await storageOf(page, 'whats-new-seen') }, expected);
      await page.close();
    });
  }

  it('after an update shows four lines and Show all 8, once: Got it hides it for good', async () => {
    const page = await openHome(snapshot({ version: '0.2.0' }), { 'whats-new-seen': '0.1.9' });
    assert.equal(await page.textContent('#whats-new-title'), 'New in Tirnel 0.2.0');
    const lines = await texts(page, '#whats-new-list li');
    assert.equal(lines.length, 5);
    assert.equal(lines[4], 'Show all 8');
    await page.click('#whats-new-list button');
    assert.equal((await texts(page, '#whats-new-list li')).length, 8);
    await page.click('#whats-new-close');
    assert.equal(await page.isHidden('#whats-new'), true);
    assert.equal(await storageOf(page, 'whats-new-seen'), '0.2.0');
    await page.reload();
    await h.settle(page);
    assert.equal(await page.isHidden('#whats-new'), true);
    await page.close();
  });
});

describe('the tour', () => {
  const dialog = (page) => page.evaluate(() => ({
    open: document.getElementById('tour-dialog').open,
    title: document.getElementById('tour-title').textContent,
    how: document.getElementById('tour-how').textContent,
    feedback: document.getElementById('tour-feedback').textContent,
    button: document.getElementById('tour-next').textContent,
    done: Array.from(document.querySelectorAll('#tour-progress i')).map((segment) => segment.className === 'on'),
  }));
  const type = async (page, text) => {
    await page.fill('#tour-box', text);
  };

  it('is offered to an onboarded user until dismissed', async () => {
    const page = await openHome(snapshot());
    assert.equal(await page.isVisible('#tour-card'), true);
    await page.click('#tour-dismiss');
    assert.equal(await page.isHidden('#tour-card'), true);
    assert.equal(await storageOf(page, 'tour-done'), '1');
    await page.close();
  });

  it("runs five steps, each check answering the box's text, and Finish ends it for good", async () => {
    const page = await openHome(snapshot());
    await page.click('#tour-start');
    let seen = await dialog(page);
    assert.deepEqual(seen, { open: true, title: 'Talk, and it types', how: 'Hold Ctrl+Win and talk', feedback: '', button: 'Skip',
      done: [true, false, false, false, false] });
    await type(page, '  ');
    assert.equal((await dialog(page)).button, 'Skip');
    await type(page, 'hello');
    seen = await dialog(page);
    assert.deepEqual([seen.feedback, seen.button], ["That's the whole trick. Now the fun parts.", 'Next']);
    await page.click('#tour-next');

    // Step 2: the message follows the words of any interface language.
    const step2 = [
      ["Let's meet Tuesday, actually Wednesday", "Almost: Formatting cleans this up. Check it's on in Settings."],
      ['Treffen wir uns am MITTWOCH', 'Only Wednesday made it. No backspacing.'],
      ['Nos vemos el martes', 'Only Wednesday made it. No backspacing.'],
    ];
    await type(page, 'Nos vemos el martes');
    assert.deepEqual([(await dialog(page)).feedback, (await dialog(page)).button], ['', 'Skip']);
    for (const [text, message] of step2.slice(0, 2)) {
      await type(page, text);
      assert.equal((await dialog(page)).feedback, message, text);
    }
    // A message once shown stays when the next text brings none.
    await type(page, step2[2][0]);
    assert.equal((await dialog(page)).feedback, step2[2][1]);
    await page.click('#tour-next');

    await type(page, 'milk\neggs');
    assert.equal((await dialog(page)).feedback, 'Try ending with “Tirnel, turn this into bullets.”');
    await type(page, '  • milk\n• eggs');
    assert.equal((await dialog(page)).feedback, 'Bullets. Try “Tirnel, format this as an email” sometime.');
    await page.click('#tour-next');

    seen = await dialog(page);
    assert.equal(seen.title, 'Edit text by voice');
    assert.equal(seen.how, 'Hold Ctrl+Alt+Win and say how to change it');
    await page.clock.runFor(50);
    assert.deepEqual(await page.evaluate(() => {
      const box = document.getElementById('tour-box');
      return [box.value, box.selectionStart, box.selectionEnd, document.activeElement === box];
    }), ['hey can you send me the report by friday', 0, 40, true]);
    await type(page, 'hey can you send me the report by friday ');
    assert.equal((await dialog(page)).button, 'Skip');
    await page.click('#tour-next');

    seen = await dialog(page);
    assert.deepEqual([seen.title, seen.button, seen.done], ['Hands-free for longer thoughts', 'Skip', [true, true, true, true, true]]);
    await page.click('#tour-next');
    assert.equal((await dialog(page)).open, false);
    assert.equal(await page.isHidden('#tour-card'), true);
    assert.equal(await storageOf(page, 'tour-done'), '1');
    await page.close();
  });

  it('Close leaves it unfinished and Start begins again at step 1', async () => {
    const page = await openHome(snapshot());
    await page.click('#tour-start');
    await page.click('#tour-next');
    await page.click('#tour-close');
    assert.equal(await page.isVisible('#tour-card'), true);
    await page.click('#tour-start');
    assert.equal((await dialog(page)).title, 'Talk, and it types');
    await page.close();
  });
});

describe('why Tirnel and the tip of the day', () => {
  it('Hide hides the perks for good; Pick yours opens the language field in the settings', async () => {
    const page = await openHome(snapshot());
    await page.click('#perk-language');
    assert.equal(await page.isVisible('#view-settings'), true);
    assert.equal(await page.evaluate(() => document.activeElement.id), 'language');
    await page.click('button.nav[data-view="home"]');
    await page.click('#perks-hide');
    await page.reload();
    await h.settle(page);
    assert.equal(await page.isHidden('#perks'), true);
    await page.close();
  });

  it('day 17 starts at tip 1, and Next tip wraps from 7 to 0', async () => {
    const page = await openHome(snapshot());
    await page.clock.setSystemTime(new Date('2026-10-17T10:00:00-04:00'));
    await page.reload();
    await h.settle(page);
    assert.equal(await page.textContent('#tip-title'), 'Speak one language, send another');
    const titles = [];
    for (let step = 0; step < 7; step += 1) {
      await page.click('#tip-next');
      titles.push(await page.textContent('#tip-title'));
    }
    assert.deepEqual(titles.slice(-2), ['Lost a dictation?', 'Turn a thought into an email']);
    await page.close();
  });
});

// The page clock stands at 2026-10-14 in New York.
const TODAY = '2026-10-14';
// 1,234 words in 617 seconds: 120 words a minute; the thinking-out-loud minutes make The Pacer.
const PACER = snapshot({
  usage: { words: 1234, audio_seconds: 617, daily: { [TODAY]: { words: 1234, dictations: 9, seconds: 617, thinking_seconds: 120 } } },
});

describe('share your week', () => {
  it('writes the share text with the archetype, the grouped words and the speed', async () => {
    const page = await openHome(PACER);
    assert.equal(await page.evaluate(() => shareText()),
      "I'm The Pacer this week. I dictated 1,234 words this week with Tirnel, about 3.0× faster than typing. tirnel.app");
    await page.close();
  });

  it('draws the card on the canvas, and a week without audio writes the speed as –', async () => {
    const page = await openHome(PACER);
    await page.click('#share-week');
    assert.equal(await page.evaluate(() => document.getElementById('share-dialog').open), true);
    const look = await page.evaluate(() => {
      const context = document.getElementById('share-canvas').getContext('2d');
      const pixel = (x, y) => Array.from(context.getImageData(x, y, 1, 1).data.slice(0, 3));
      // The big figure's glyphs are pink at their left end; the card's corner is the dark background.
      const { data } = context.getImageData(72, 150, 400, 130);
      let pink = 0;
      for (let at = 0; at < data.length; at += 4) if (data[at] > 200 && data[at + 2] > 150) pink += 1;
      return { corner: pixel(1199, 629), pink };
    });
    assert.ok(look.corner.every((channel) => channel < 30), String(look.corner));
    assert.ok(look.pink > 500, `pink pixels: ${look.pink}`);
    await page.close();
  });

  it('copies the text with a toast, and the image with its toasts for success and failure', async () => {
    const page = await openHome(PACER);
    await page.context().grantPermissions(['clipboard-read', 'clipboard-write'], { origin: h.ORIGIN });
    await page.click('#share-week');
    await page.click('#share-copy-text');
    // The clipboard answers in a task of its own.
    await page.waitForFunction(() => document.getElementById('toast').classList.contains('show'));
    assert.equal(await toastShown(page), 'Copied');
    assert.equal(await page.evaluate(() => navigator.clipboard.readText()), await page.evaluate(() => shareText()));
    await page.click('#share-copy-image');
    await page.waitForFunction(() => document.getElementById('toast').textContent !== 'Copied');
    assert.equal(await toastShown(page), 'Image copied. Paste it anywhere.');
    const types = await page.evaluate(async () => (await navigator.clipboard.read()).flatMap((item) => item.types));
    assert.deepEqual(types, ['image/png']);
    await page.close();
  });

  it('a clipboard that refuses: no toast for the text, the image says to copy the text instead', async () => {
    const page = await openHome(PACER);
    // Chromium lets a focused page write on a click whatever its permission says: the refusal
    // comes from a clipboard that answers as a denied one does.
    await page.evaluate(() => {
      const refuse = () => Promise.reject(new DOMException('Write permission denied.', 'NotAllowedError'));
      Object.defineProperty(navigator, 'clipboard', { value: { writeText: refuse, write: refuse } });
    });
    await page.click('#share-week');
    await page.click('#share-copy-text');
    await h.settle(page);
    assert.equal(await toastShown(page), null);
    await page.click('#share-copy-image');
    await page.waitForFunction(() => document.getElementById('toast').classList.contains('show'));
    assert.equal(await toastShown(page), "Couldn't copy the image. Try Copy text instead.");
    await page.close();
  });
});

for (const language of ['en', 'de']) {
  it(`leaves a screenshot of Home with its cards (${language})`, async () => {
    const page = await openHome(snapshot({ ...PACER, version: '0.2.0', settings: { ...PACER.settings, display_name: 'Ana' } }),
      { 'whats-new-seen': '0.1.9', 'ui-language': language });
    if (language === 'de') assert.equal(await page.textContent('#tour-card h2'), 'Mach die kurze Tour');
    await h.screenshot(page, `home-cards-${language}`);
    await page.evaluate(() => document.getElementById('perks').scrollIntoView({ block: 'start' }));
    await h.screenshot(page, `home-perks-${language}`);
    await page.click('#share-week');
    await h.screenshot(page, `home-share-${language}`);
    await page.close();
  });
}

describe('sentences of the platform', () => {
  // What the page says of where things are kept, on Linux, in each interface language.
  const LINUX = {
    en: ['A small native app on your desktop\'s own web engine, not a bundled browser. Your PC stays fast.',
      'Clipboard managers are asked to leave your dictation out of their history.', 'It stays on this PC, in your desktop\'s keyring.'],
    de: ['Eine kleine native App auf der Web-Engine deines Desktops, kein mitgelieferter Browser. Dein PC bleibt schnell.',
      'Zwischenablage-Manager werden gebeten, dein Diktat nicht in ihren Verlauf aufzunehmen.', 'Es bleibt auf diesem PC, im Schlüsselbund deines Desktops.'],
    es: ['Una app nativa pequeña sobre el motor web de tu escritorio, no un navegador empaquetado. Tu PC sigue rápida.',
      'Se pide a los gestores del portapapeles que dejen tu dictado fuera de su historial.', 'Se queda en esta PC, en el llavero de tu escritorio.'],
    pt: ['Um app nativo pequeno sobre o motor web do seu desktop, não um navegador embutido. Seu PC continua rápido.',
      'Os gerenciadores da área de transferência são avisados para deixar seu ditado fora do histórico.', 'Ela fica neste PC, no chaveiro do seu desktop.'],
  };
  for (const [language, [perk, clipboard, keyring]] of Object.entries(LINUX)) {
    it(`say what is true on Linux (${language})`, async () => {
      const page = await openHome(snapshot({ version: '0.2.0', platform: 'linux' }), { 'whats-new-seen': '0.1.9', 'ui-language': language });
      await page.click('#whats-new-list button');
      await h.settle(page);
      const seen = await page.evaluate(() => ({
        perk: document.getElementById('perk-light').textContent,
        news: Array.from(document.querySelectorAll('#whats-new-list li'), (item) => item.textContent),
        icloud: document.getElementById('icloud-lead').textContent,
        windows: /Windows/.test(document.body.innerText + document.getElementById('icloud-lead').textContent),
      }));
      assert.equal(seen.perk, perk);
      assert.ok(seen.news.includes(clipboard), seen.news.join('\n'));
      assert.ok(seen.icloud.endsWith(keyring), seen.icloud);
      assert.equal(seen.windows, false);
      await page.close();
    });
  }

  it('are drawn by the page itself: each perk has an icon of lines and no glyph of a font', async () => {
    const page = await openHome(snapshot());
    const icons = await page.evaluate(() => Array.from(document.querySelectorAll('#perks .perk-icon'), (icon) => {
      const box = icon.querySelector('svg') && icon.querySelector('svg').getBoundingClientRect();
      return { glyphs: icon.textContent.trim(), drawn: icon.querySelectorAll('svg path, svg circle').length > 0, width: box ? box.width : 0 };
    }));
    assert.equal(icons.length, 5);
    for (const icon of icons) assert.deepEqual(icon, { glyphs: '', drawn: true, width: 20 });
    await page.close();
  });
});
