'use strict';
const { describe, it, before, after } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { openView, toastShown, shown } = require('./main-window');

let browser;
before(async () => { browser = await h.launch(); });
after(async () => { await browser.close(); });

const SNIPPET = '{\n  "mcpServers": {\n    "tirnel": {\n      "args": ["--mcp"],\n      "command": "/opt/tirnel/tirnel"\n    }\n  }\n}';
const setup = (claudeInstalled, claudeConnected) => ({ value: { claudeInstalled, claudeConnected, snippet: SNIPPET } });
const ADDED = 'Added. Restart Claude Desktop, then ask it about your meetings.';
const UNREADABLE = "Claude Desktop's settings file couldn't be read, so it was left as is.";

const claudeButton = (page) => page.evaluate(() => {
  const button = document.getElementById('mcp-claude');
  return { shown: button.checkVisibility(), disabled: button.disabled, text: button.textContent };
});

// Clipboard writes land here, or are refused when `refuse` is set.
const fakeClipboard = (page, refuse = false) => page.evaluate((no) => {
  window.__copied = [];
  navigator.clipboard.writeText = (text) => (no ? Promise.reject(new Error('denied')) : (window.__copied.push(text), Promise.resolve()));
}, refuse);

describe('AI apps row', () => {
  const states = [
    ['without Claude Desktop only the copy button shows', setup(false, true), { shown: false, disabled: true, text: 'Connected to Claude Desktop' }],
    ['with Claude Desktop not yet registered the button adds it', setup(true, false), { shown: true, disabled: false, text: 'Add to Claude Desktop' }],
    ['with the registration made the button says so, disabled', setup(true, true), { shown: true, disabled: true, text: 'Connected to Claude Desktop' }],
  ];
  for (const [name, answer, expected] of states) {
    it(name, async () => {
      const page = await openView(browser, { answers: { mcp_setup: answer } });
      assert.deepEqual(await claudeButton(page), expected);
      assert.equal(await shown(page, '#mcp-copy'), true);
      await page.close();
    });
  }

  it('copies the setup snippet for other apps, and says nothing when the clipboard refuses', async () => {
    const page = await openView(browser, { answers: { mcp_setup: setup(false, false) } });
    await fakeClipboard(page);
    await page.click('#mcp-copy');
    await h.settle(page);
    assert.deepEqual(await page.evaluate(() => window.__copied), [SNIPPET]);
    assert.equal(await toastShown(page), "Copied. Paste it into your AI app's MCP settings.");
    await page.evaluate(() => document.getElementById('toast').classList.remove('show'));
    await fakeClipboard(page, true);
    await page.click('#mcp-copy');
    await h.settle(page);
    assert.equal(await toastShown(page), null);
    await page.close();
  });

  it('adds itself to Claude Desktop and turns the button into "Connected"', async () => {
    const page = await openView(browser, { answers: { mcp_setup: [setup(true, false), setup(true, true)], mcp_connect_claude: { value: null } } });
    await page.click('#mcp-claude');
    await h.settle(page);
    assert.equal(await toastShown(page), ADDED);
    assert.deepEqual((await h.takeCalls(page)).map((c) => c.command), ['mcp_connect_claude', 'mcp_setup']);
    assert.deepEqual(await claudeButton(page), { shown: true, disabled: true, text: 'Connected to Claude Desktop' });
    await page.close();
  });

  it('shows why a broken configuration was left alone, and keeps offering to add', async () => {
    const page = await openView(browser, { answers: { mcp_setup: setup(true, false), mcp_connect_claude: { error: UNREADABLE } } });
    await page.click('#mcp-claude');
    await h.settle(page);
    assert.equal(await toastShown(page), UNREADABLE);
    assert.deepEqual(await claudeButton(page), { shown: true, disabled: false, text: 'Add to Claude Desktop' });
    await page.close();
  });

  it('keeps the row as loaded when the setup cannot be read: copying does nothing', async () => {
    const page = await openView(browser, { answers: { mcp_setup: { error: 'no home folder' } } });
    await fakeClipboard(page);
    await page.click('#mcp-copy');
    await h.settle(page);
    assert.deepEqual(await page.evaluate(() => window.__copied), []);
    assert.equal(await toastShown(page), null);
    assert.deepEqual(await claudeButton(page), { shown: true, disabled: false, text: 'Add to Claude Desktop' });
    await page.close();
  });

  it('speaks the interface language, but leaves the error sentences in English', async () => {
    const page = await openView(browser, {
      storage: { 'ui-language': 'de' }, answers: { mcp_setup: setup(true, false), mcp_connect_claude: { error: UNREADABLE } },
    });
    assert.equal((await claudeButton(page)).text, 'Zu Claude Desktop hinzufügen');
    await page.click('#mcp-claude');
    await h.settle(page);
    assert.equal(await toastShown(page), UNREADABLE);
    await page.close();
  });
});
