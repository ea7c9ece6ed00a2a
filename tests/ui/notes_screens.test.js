// The Notes view as the user reads it in English and German: the translated texts, the user's
// own words left as written even where they match an interface text, and the screenshots of
// the list, an open note and the live panel.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { sharedBrowser, text, texts } = require('./main-window');
const { NOW, DAY, note, openNotes, until, openCard } = require('./notes-side');

const browser = sharedBrowser();

const NOTES = [
  note({
    at: Date.parse('2026-10-12T14:05:00-04:00'), title: 'Acme renewal', seconds: 4500, keep: true,
    notes: '## Attendees\nDana (Acme), Ana\n## Pricing\n- **40 seats** at the team price\n  - renewal in **March**\n- Legal reviews the order form\n## Next steps\n1. Send the deck\n2. Book the QBR',
    context: { attendees: 'Dana', typed: 'Dana: budget is fixed until March', event: 'Acme renewal' },
    lines: [
      { who: 'me', text: 'Thanks for joining, Dana.', at: 0 },
      { who: 'them', text: 'Happy to. Let\'s talk seats.', at: 4000, speaker: 1 },
      { who: 'them', text: 'Delete', at: 9000, speaker: 2 },
    ],
    followups: [
      { text: 'send the deck', mine: true, date: '2026-10-16', time: '14:00' },
      { text: 'confirm the seat count', mine: false, owner: 'Dana', date: '2026-10-19' },
    ],
    asks: [{ q: 'What did they say about pricing?', a: 'They accept **$12** a seat for 40 seats.' }],
  }),
  note({ at: NOW - 3 * DAY, title: 'Notes', seconds: 59.9, kind: 'thinking' }),
  note({ at: NOW - 9 * DAY, title: '', seconds: 2710, kind: 'upload' }),
  note({ at: NOW - 30 * DAY, title: 'Weekly sync', seconds: 1500, template: { id: 'one-on-one', name: '1:1', prompt: 'x' } }),
];

const LIVE = {
  kind: 'meeting', elapsed: 1384,
  lines: [
    { who: 'me', text: 'Let\'s start with the roadmap.', at: 0 },
    { who: 'them', text: 'Sure, the export work is first.', at: 6000, speaker: 1 },
  ],
};

describe('the Notes view in German', () => {
  it('translates the interface and leaves titles, notes and transcripts as written', async () => {
    const page = await openNotes(browser(), { notes: NOTES, locale: 'en-US', storage: { 'ui-language': 'de' } });
    assert.equal(await text(page, '#notes-list-head h2'), 'Deine Meetings');
    assert.equal(await text(page, '#notes-export-all'), 'Alle exportieren');
    const cards = await page.evaluate(() => Array.from(document.querySelectorAll('.note-card')).map((card) => card.innerText.replace(/\s+/g, ' ')));
    assert.deepEqual(cards, [
      'Acme renewal 12. Okt., 14:05 · 75:00 · Meeting-Notizen Behalten',
      'Notes 11. Okt., 9:00 · 0:59 · Laut nachdenken',
      'Notizen ohne Titel 5. Okt., 9:00 · 45:10 · Hochgeladene Aufnahme',
      'Weekly sync 14. Sept., 9:00 · 25:00 · 1:1',
    ]);
    await openCard(page, 0);
    assert.equal((await text(page, '#note-meta')).replace(/\s/g, ' '),
      'Mo., 12. Okt., 14:05 · 75:00 · Meeting-Notizen · Bleibt, bis du es löschst');
    assert.equal(await text(page, '#note-keep'), 'Nicht behalten');
    assert.deepEqual(await texts(page, '#note-transcript p'),
      ['Ich Thanks for joining, Dana.', 'Sprecher 1 Happy to. Let\'s talk seats.', 'Sprecher 2 Delete']);
    assert.deepEqual(await texts(page, '#note-followups-list h3'), ['Deine', 'Wartet auf andere']);
    assert.deepEqual((await texts(page, '.fu-when')).map((when) => when.replace(/\s/g, ' ')), ['Fr., 16. Okt., 14:00', 'Mo., 19. Okt.']);
    assert.equal(await text(page, '#note-rewrite'), 'Neu schreiben');
    await page.close();
  });

  it('translates the native audio sentence and still keeps "Reconnecting" until the next line', async () => {
    const page = await openNotes(browser(), { locale: 'en-US', storage: { 'ui-language': 'de' }, answers: { notes_status: { value: LIVE } } });
    assert.equal(await text(page, '#notes-live-kind'), 'Meeting-Notizen laufen');
    await h.emit(page, 'notes-audio', 'Connection dropped. Reconnecting… nothing said is lost.');
    await until(page, () => document.getElementById('notes-status').textContent.startsWith('Verbindung'));
    await page.clock.runFor(10000);
    assert.equal(await page.evaluate(() => document.getElementById('notes-status').hidden), false);
    await h.emit(page, 'notes-line', { who: 'me', text: 'Back.', at: 7000 });
    assert.equal(await page.evaluate(() => document.getElementById('notes-status').hidden), true);
    await page.close();
  });
});

describe('screenshots of the Notes view', () => {
  for (const language of ['en', 'de']) {
    it(`leaves the list, an open note and the live panel (${language})`, async () => {
      const locale = language === 'de' ? 'de-DE' : 'en-US';
      const page = await openNotes(browser(), { notes: NOTES, locale, storage: { 'ui-language': language, 'consent-ack': '1' } });
      await h.screenshot(page, `notes-list-${language}`);
      await openCard(page, 0);
      await h.screenshot(page, `notes-note-${language}`);
      await page.evaluate(() => document.getElementById('note-followups').scrollIntoView());
      await h.screenshot(page, `notes-note-followups-${language}`);

      await h.answer(page, 'notes_status', { value: LIVE });
      await page.click('button.nav[data-view="notes"]');
      await until(page, () => !document.querySelector('#notes-live').hidden);
      await page.fill('#notes-attendees', 'Dana, Lee');
      await page.fill('#notes-pad', 'Export first, then the billing page.');
      await h.emit(page, 'notes-audio', 'Your microphone changed. Still recording.');
      await page.evaluate(() => document.querySelector('main').scrollTo(0, 0));
      await h.screenshot(page, `notes-live-${language}`);
      await page.close();
    });
  }
});
