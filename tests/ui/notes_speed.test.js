// How long the Notes view takes with a large store: the list of 2,000 notes and a three-hour
// note (2,000 transcript lines, 200 lines of notes), rendered and laid out. The figures go to
// the test output for the README; the machine is shared, so nothing here fails on time.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { sharedBrowser } = require('./main-window');
const { NOW, MINUTE, note, openNotes } = require('./notes-side');

const browser = sharedBrowser();
const RUNS = 5;

// The median and slowest of RUNS timings of `step`, in milliseconds; each step ends once the
// page has laid out what it drew.
async function timed(step) {
  const times = [];
  for (let run = 0; run < RUNS; run += 1) {
    const start = process.hrtime.bigint();
    await step();
    times.push(Number(process.hrtime.bigint() - start) / 1e6);
  }
  times.sort((a, b) => a - b);
  return { median: times[Math.floor(RUNS / 2)].toFixed(1), slowest: times[RUNS - 1].toFixed(1) };
}

const threeHourNote = () => {
  const notes = [];
  for (let section = 0; section < 40; section += 1) {
    notes.push(`## Topic ${section + 1}`, `We went through **item ${section}** and agreed on the next step.`,
      `- Owner: **Dana** for part ${section}`, '  - due on Friday', `- Budget of ${section * 100} for the quarter`);
  }
  return note({
    at: NOW - 3 * 3600000, seconds: 3 * 3600, notes: notes.join('\n'),
    lines: Array.from({ length: 2000 }, (_, index) => ({
      who: index % 3 === 0 ? 'me' : 'them', speaker: index % 3, at: index * 5400,
      text: `Line ${index}: we talked about the rollout plan and who owns each of the open questions.`,
    })),
    followups: Array.from({ length: 12 }, (_, index) => ({ text: `follow up ${index}`, mine: index % 2 === 0, date: '2026-10-16' })),
    asks: [{ q: 'What did they decide?', a: '- Ship in **March**\n- Review weekly' }],
  });
};

describe('notes view speed', () => {
  it('renders the list of 2,000 notes', async (t) => {
    const notes = Array.from({ length: 2000 }, (_, index) => note({
      at: NOW - (index + 1) * 30 * MINUTE, title: `Meeting ${index}`, seconds: 1800 + index, keep: index % 10 === 0,
      kind: ['meeting', 'thinking', 'upload'][index % 3], lines: [], notes: '',
    }));
    const page = await openNotes(browser(), { notes });
    assert.equal(await page.evaluate(() => document.querySelectorAll('.note-card').length), 2000);
    const figures = await timed(() => page.evaluate(async () => {
      await renderNotesView();
      void document.body.offsetHeight;
    }));
    t.diagnostic(`notes list of 2,000: median ${figures.median} ms, slowest ${figures.slowest} ms of ${RUNS}`);
    await page.close();
  });

  it('opens a three-hour note', async (t) => {
    const big = threeHourNote();
    const page = await openNotes(browser(), { notes: [big] });
    const figures = await timed(() => page.evaluate(async (id) => {
      await openNote(id);
      void document.body.offsetHeight;
    }, big.id));
    assert.equal(await page.evaluate(() => document.querySelectorAll('#note-transcript p').length), 2000);
    assert.equal(await page.evaluate(() => document.querySelectorAll('#note-body > *').length), 120);
    t.diagnostic(`three-hour note (2,000 lines, 200 lines of notes): median ${figures.median} ms, slowest ${figures.slowest} ms of ${RUNS}`);
    await page.close();
  });
});
