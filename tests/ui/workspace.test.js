'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const h = require('./harness');
const { snapshot, sharedBrowser, openView, texts, toastShown } = require('./main-window');

const browser = sharedBrowser();

// Answers workspace_request from `window.workspaceScript`, keyed "METHOD path" with the query
// or, failing that, without it; an unscripted request fails with a sentence naming it.
function installWorkspaceService(script) {
  window.workspaceScript = script;
  Object.defineProperty(window.__fake.answers, 'workspace_request', {
    configurable: true,
    get() {
      const { args } = window.__fake.calls[window.__fake.calls.length - 1];
      const key = `${args.method} ${args.path}`;
      const found = window.workspaceScript[key] ?? window.workspaceScript[key.split('?')[0]];
      return found === undefined ? { error: `unscripted ${key}` } : found;
    },
  });
}
const rescript = (page, entries) => page.evaluate((more) => Object.assign(window.workspaceScript, more), entries);

const requests = async (page) => (await h.takeCalls(page)).filter((call) => call.command === 'workspace_request')
  .map(({ args }) => (args.body === null ? `${args.method} ${args.path}` : [`${args.method} ${args.path}`, args.body]));

const ME = 7;
const MEMBERS = [
  { id: 1, email: 'olga@acme.test', role: 'owner' },
  { id: 2, email: 'adam@acme.test', role: 'admin' },
  { id: 3, email: 'mia@acme.test', role: 'member' },
];
const RESOURCES = [
  { id: 11, kind: 'account', name: 'Initech', detail: 'initech.test', version: 1, account_id: null },
  { id: 12, kind: 'contact', name: 'Peter', detail: 'peter@initech.test', version: 1, account_id: 11 },
  { id: 13, kind: 'word', name: 'Kubernetes', detail: '', version: 2, account_id: null },
  { id: 14, kind: 'template', name: 'Standup', detail: 'Yesterday, today, blockers', version: 3, account_id: null },
];
const workspaceState = (role, extra = {}) => ({
  workspace: { name: 'Acme', role },
  userId: ME,
  members: [...MEMBERS, { id: ME, email: 'me@acme.test', role }],
  invites: [{ email: 'new@acme.test' }],
  resources: RESOURCES,
  ...extra,
});
const notePage = (count) => ({
  notes: Array.from({ length: count }, (_, at) => ({ id: `n${at}`, title: `Note ${at}`, author: 'olga@acme.test', created_at: '2026-10-01T10:00:00Z' })),
});

// The main page on the Workspace view, its panel mounted from `script`.
async function openWorkspace(script, { state = snapshot(), answers = {}, account = { email: 'me@acme.test', workspace: null } } = {}) {
  const page = await openView(browser(), { state, view: null, answers: { cloud_account: { value: account }, ...answers } });
  await page.evaluate(installWorkspaceService, script);
  await page.click('button.nav[data-view="workspace"]');
  await h.settle(page);
  return page;
}
const inPanel = (page) => page.locator('#workspace-root');
const panelButtons = (page) => texts(page, '#workspace-root > .ws-content button');
// Submits the open dialog and waits until it is gone: it closes in a task of its own, after
// the click has returned.
async function submitDialog(page) {
  await page.click('dialog button[type="submit"]');
  await page.waitForSelector('#workspace-root dialog', { state: 'detached' });
  await h.settle(page);
}
const dialogOpen = (page) => page.evaluate(() => document.querySelector('#workspace-root dialog.ws-dialog[open]') !== null);

const ONE_WORKSPACE = (role = 'owner', extra) => ({
  'GET /workspaces': { value: { workspaces: [{ id: 5, name: 'Acme' }] } },
  'GET /workspaces/5/state': { value: workspaceState(role, extra) },
  'GET /workspaces/5/notes': { value: notePage(2) },
});

describe('workspace panel: starting', () => {
  it('without a workspace offers Create and Accept; creating sends the name and starts again', async () => {
    const page = await openWorkspace({ 'GET /workspaces': { value: { workspaces: [] } } });
    assert.equal(await inPanel(page).locator('h2').first().textContent(), 'Your company workspace');
    assert.deepEqual(await panelButtons(page), ['Create workspace', 'Accept an invitation']);
    assert.deepEqual(await requests(page), ['GET /workspaces']);
    await rescript(page, { 'POST /workspaces': { value: { id: 5 } }, ...ONE_WORKSPACE() });
    await page.click('text=Create workspace');
    await page.fill('[aria-label="Company name"]', 'Acme');
    await submitDialog(page);
    assert.deepEqual((await requests(page)).slice(0, 3),
      [['POST /workspaces', { name: 'Acme' }], 'GET /workspaces', 'GET /workspaces/5/state']);
    assert.equal(await dialogOpen(page), false);
    assert.equal(await inPanel(page).locator('h2').first().textContent(), 'Acme');
    await page.close();
  });

  const tokens = [
    ['a pasted link gives only the code', 'https://tirnel.app/join#invite=abc123', 'abc123'],
    ['a code with blanks around it', '  abc123 \n', 'abc123'],
    ['a second marker ends the code', 'x#invite=abc#invite=def', 'abc'],
  ];
  for (const [name, entry, token] of tokens) {
    it(`accepting an invitation: ${name}`, async () => {
      const page = await openWorkspace({ 'GET /workspaces': { value: { workspaces: [] } }, 'POST /workspaces/accept': { value: {} } });
      await page.click('text=Accept an invitation');
      await page.fill('[aria-label="Invitation code or link"]', entry);
      await h.takeCalls(page);
      await submitDialog(page);
      assert.deepEqual(await requests(page), [['POST /workspaces/accept', { token }], 'GET /workspaces']);
      await page.close();
    });
  }

  it('a refused join stays in the dialog with the sentence', async () => {
    const page = await openWorkspace({ 'GET /workspaces': { value: { workspaces: [] } }, 'POST /workspaces/accept': { error: 'That invitation has expired.' } });
    await page.click('text=Accept an invitation');
    await page.fill('[aria-label="Invitation code or link"]', 'old');
    await page.click('dialog button[type="submit"]');
    await h.settle(page);
    assert.equal(await dialogOpen(page), true);
    assert.equal(await page.textContent('dialog .ws-alert'), 'That invitation has expired.');
    await page.close();
  });

  it('a failed first load shows Try again, which mounts again; two clicks share one mount', async () => {
    const page = await openView(browser(), { view: null });
    await page.evaluate(installWorkspaceService, {});
    await page.evaluate(() => {
      window.workspaceScript['GET /workspaces'] = { value: new Promise((_, reject) => { window.failList = reject; }) };
    });
    await h.takeCalls(page);
    await page.click('button.nav[data-view="workspace"]');
    await page.click('button.nav[data-view="workspace"]');
    await page.evaluate(() => window.failList("Couldn't reach Tirnel. Check your connection."));
    await h.settle(page);
    assert.deepEqual(await requests(page), ['GET /workspaces']);
    assert.equal(await page.textContent('#workspace-root .empty b'), "Couldn't load your workspace");
    await rescript(page, { ...ONE_WORKSPACE() });
    await page.click('#workspace-root .empty button');
    await h.settle(page);
    assert.equal(await inPanel(page).locator('h2').first().textContent(), 'Acme');
    await page.close();
  });
});

describe('workspace panel: shared notes', () => {
  const pages = [[50, ['More notes']], [49, []]];
  for (const [count, paging] of pages) {
    it(`${count} notes on the first page: ${paging.length ? 'More notes' : 'no paging'}`, async () => {
      const page = await openWorkspace({ ...ONE_WORKSPACE(), 'GET /workspaces/5/notes': { value: notePage(count) } });
      assert.equal(await page.locator('#workspace-root .ws-row').count(), count);
      const buttons = await panelButtons(page);
      assert.deepEqual(buttons.filter((label) => /notes$/.test(label) && label !== 'Create shared note' && label !== 'Shared notes'), paging);
      await page.close();
    });
  }

  it('pages on by 50 and back, keeping the typed search percent-encoded as a component', async () => {
    const page = await openWorkspace({ ...ONE_WORKSPACE(), 'GET /workspaces/5/notes': { value: notePage(50) } });
    await page.fill('#workspace-root input[type="search"]', 'Q3 & Q4 #1/2');
    await page.press('#workspace-root input[type="search"]', 'Enter');
    await h.settle(page);
    await page.click('text=More notes');
    await h.settle(page);
    await page.click('text=Previous notes');
    await h.settle(page);
    assert.deepEqual((await requests(page)).filter((request) => String(request).includes('/notes?')).slice(1), [
      'GET /workspaces/5/notes?q=Q3%20%26%20Q4%20%231%2F2&offset=0',
      'GET /workspaces/5/notes?q=Q3%20%26%20Q4%20%231%2F2&offset=50',
      'GET /workspaces/5/notes?q=Q3%20%26%20Q4%20%231%2F2&offset=0',
    ]);
    await page.close();
  });

  it('encodes every id from outside as one path segment, the workspace id too', async () => {
    const page = await openWorkspace({
      'GET /workspaces': { value: { workspaces: [{ id: '5/../9', name: 'Acme' }] } },
      'GET /workspaces/5%2F..%2F9/state': { value: workspaceState('owner') },
      'GET /workspaces/5%2F..%2F9/notes': { value: { notes: [{ id: '../../me?x#y', title: 'Odd', author: 'a', created_at: 0 }] } },
      'GET /workspaces/5%2F..%2F9/notes/..%2F..%2Fme%3Fx%23y': { value: { id: '../../me?x#y', title: 'Odd', body: 'b', links: [], author_id: 1 } },
    });
    await page.click('#workspace-root .ws-row button');
    await h.settle(page);
    assert.equal(await page.locator('#workspace-root pre.ws-note').textContent(), 'b');
    await page.close();
  });

  it('shows titles and bodies as text; only the author may edit or withdraw', async () => {
    const note = (author) => ({ value: {
      id: 'n0', title: '<img src=x onerror="window.hacked=1">', body: '<b>not bold</b>', transcript: 'Olga: hi',
      links: [12], author_id: author, audience: 'workspace', readers: [], version: 4 } });
    const page = await openWorkspace({ ...ONE_WORKSPACE(), 'GET /workspaces/5/notes/n0': note(1) });
    await page.click('#workspace-root .ws-row button >> nth=0');
    await h.settle(page);
    assert.equal(await page.textContent('#workspace-root h2'), '<img src=x onerror="window.hacked=1">');
    assert.equal(await page.evaluate(() => document.querySelector('#workspace-root img, #workspace-root pre b')), null);
    assert.deepEqual(await panelButtons(page), ['Back to shared notes', 'Peter', 'Copy notes', 'Export notes']);
    await rescript(page, { 'GET /workspaces/5/notes/n0': note(String(ME)), 'DELETE /workspaces/5/notes/n0': { value: {} } });
    await page.click('text=Back to shared notes');
    await h.settle(page);
    await page.click('#workspace-root .ws-row button >> nth=0');
    await h.settle(page);
    assert.deepEqual(await panelButtons(page),
      ['Back to shared notes', 'Peter', 'Copy notes', 'Export notes', 'Edit shared note', 'Withdraw shared note']);
    await h.takeCalls(page);
    await page.click('text=Withdraw shared note');
    await submitDialog(page);
    assert.deepEqual((await requests(page)).slice(0, 2), ['DELETE /workspaces/5/notes/n0', 'GET /workspaces/5/notes?q=&offset=0']);
    // A linked resource searches the shared notes for its name.
    await page.click('#workspace-root .ws-row button >> nth=0');
    await h.settle(page);
    await page.click('#workspace-root button:text("Peter")');
    await h.settle(page);
    assert.equal(await page.inputValue('#workspace-root input[type="search"]'), 'Peter');
    assert.equal(await page.evaluate(() => window.hacked), undefined);
    await page.close();
  });

  it('editing a shared note sends its id and version; a new one gets a fresh id and no version', async () => {
    const page = await openWorkspace({
      ...ONE_WORKSPACE(),
      'GET /workspaces/5/notes/n0': { value: { id: 'n0', title: 'Plan', body: 'Body', transcript: '', links: [11], author_id: ME,
        audience: 'selected', readers: [2], version: 4 } },
      'POST /workspaces/5/notes': { value: { id: 'n0' } },
    });
    await page.click('#workspace-root .ws-row button >> nth=0');
    await h.settle(page);
    // Without a transcript there is nothing of it, not even a stray word.
    assert.deepEqual(await page.evaluate(() => [document.querySelectorAll('#workspace-root details').length,
      Array.from(document.querySelector('#workspace-root .ws-content').childNodes).filter((node) => node.nodeType === Node.TEXT_NODE).length]), [0, 0]);
    await page.click('text=Edit shared note');
    assert.equal(await page.textContent('dialog h2'), 'Edit shared note');
    // The readers are the members other than the user; the links the companies and contacts.
    assert.deepEqual(await texts(page, 'dialog fieldset:nth-of-type(1) label'), ['olga@acme.test', 'adam@acme.test', 'mia@acme.test']);
    assert.deepEqual(await texts(page, 'dialog fieldset:nth-of-type(2) label'), ['Initech', 'Peter']);
    await page.check('dialog fieldset:nth-of-type(1) input[value="3"]');
    await h.takeCalls(page);
    await submitDialog(page);
    const [sent] = await requests(page);
    assert.deepEqual(sent, ['POST /workspaces/5/notes', { title: 'Plan', body: 'Body', audience: 'selected', readers: [2, 3],
      links: [11], transcript: '', id: 'n0', version: 4 }]);
    await page.click('text=Back to shared notes');
    await h.settle(page);
    await page.click('text=Create shared note');
    assert.equal(await page.textContent('dialog h2'), 'Review before sharing');
    await page.fill('[aria-label="Title"]', 'Fresh');
    await page.fill('[aria-label="Notes to share"]', 'Text');
    await h.takeCalls(page);
    await submitDialog(page);
    const [[, body]] = await requests(page);
    assert.match(body.id, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
    assert.equal('version' in body, false);
    await page.close();
  });
});

describe('workspace panel: roles', () => {
  // What each viewer sees: the entries' buttons and, per member row, its actions.
  const matrix = [
    {
      role: 'member',
      resources: ['Add company or contact'],
      rows: { 'olga@acme.test': [], 'adam@acme.test': [], 'mia@acme.test': [], 'me@acme.test': ['Leave workspace'] },
      invite: false,
    },
    {
      role: 'admin',
      resources: ['Add company or contact', 'Add word or template', 'Edit', 'Remove'],
      rows: { 'olga@acme.test': [], 'adam@acme.test': [], 'mia@acme.test': ['Remove'], 'me@acme.test': ['Leave workspace'] },
      invite: true,
    },
    {
      role: 'owner',
      resources: ['Add company or contact', 'Add word or template', 'Edit', 'Remove'],
      rows: {
        'olga@acme.test': ['Make admin', 'Transfer ownership', 'Remove'],
        'adam@acme.test': ['Make member', 'Transfer ownership', 'Remove'],
        'mia@acme.test': ['Make admin', 'Transfer ownership', 'Remove'],
        'me@acme.test': [],
      },
      invite: true,
    },
  ];
  for (const { role, resources, rows, invite } of matrix) {
    it(`a ${role} sees the buttons of the role`, async () => {
      // The owner's view has the user as owner: Olga is then a plain member.
      const members = role === 'owner' ? [{ ...MEMBERS[0], role: 'member' }, MEMBERS[1], MEMBERS[2]] : MEMBERS;
      const page = await openWorkspace(ONE_WORKSPACE(role, { members: [...members, { id: ME, email: 'me@acme.test', role }] }));
      await page.click('#workspace-root button:text("Companies & resources")');
      const shownResources = await texts(page, '#workspace-root .ws-section button');
      assert.deepEqual([...new Set(shownResources.filter((label) => !['Initech', 'Peter'].includes(label)))], resources);
      await page.click('#workspace-root button:text("People")');
      const seen = await page.evaluate(() => Object.fromEntries(Array.from(document.querySelectorAll('#workspace-root .ws-row'))
        .filter((row) => row.querySelector('strong'))
        .map((row) => [row.querySelector('strong').textContent, Array.from(row.querySelectorAll('button')).map((b) => b.textContent)])));
      assert.deepEqual(seen, rows);
      assert.equal(await page.locator('#workspace-root button:text("Create invitation")').count(), invite ? 1 : 0);
      // Every viewer may revoke a pending invitation.
      assert.deepEqual(await texts(page, '#workspace-root .ws-row span[translate="no"]'), ['new@acme.test · Invitation pending']);
      await page.close();
    });
  }

  it('an entry is sent with its company only for a contact, and with its id and version when edited', async () => {
    const page = await openWorkspace({ ...ONE_WORKSPACE('admin'), 'POST /workspaces/5/resources': { value: { id: 15 } } });
    await page.click('#workspace-root button:text("Companies & resources")');
    // Peter's row: the contact of Initech.
    await page.click('#workspace-root .ws-row:has(button:text("Peter")) button:text("Edit")');
    assert.equal(await page.inputValue('[aria-label="Related company (for a contact)"]'), '11');
    await page.fill('[aria-label="Name"]', 'Peter G.');
    await h.takeCalls(page);
    await submitDialog(page);
    await page.click('text=Add word or template');
    assert.deepEqual(await texts(page, 'dialog [aria-label="Type"] option'), ['Dictionary word', 'Note template']);
    await page.selectOption('[aria-label="Type"]', 'template');
    await page.fill('[aria-label="Name"]', 'Retro');
    await page.fill('[aria-label="Template instructions (leave empty for a word)"]', 'Went well, to improve');
    await submitDialog(page);
    const sent = (await requests(page)).filter((request) => Array.isArray(request));
    assert.deepEqual(sent, [
      ['POST /workspaces/5/resources', { kind: 'contact', name: 'Peter G.', detail: 'peter@initech.test', accountId: '11', id: 12, version: 1 }],
      ['POST /workspaces/5/resources', { kind: 'template', name: 'Retro', detail: 'Went well, to improve', accountId: null }],
    ]);
    await page.close();
  });

  it('leaving selects the personal account and starts the panel again', async () => {
    const page = await openWorkspace({ ...ONE_WORKSPACE('member'), 'POST /workspaces/5/members': { value: {} } },
      { answers: { workspace_select: { value: null } } });
    await page.click('#workspace-root button:text("People")');
    await rescript(page, { 'GET /workspaces': { value: { workspaces: [] } } });
    await h.takeCalls(page);
    await page.click('text=Leave workspace');
    await submitDialog(page);
    const calls = (await h.takeCalls(page)).map(({ command, args }) => (command === 'workspace_request' ? `${args.method} ${args.path}` : command));
    assert.deepEqual(calls.slice(0, 3), ['POST /workspaces/5/members', 'workspace_select', 'cloud_account']);
    assert.equal(calls.at(-1), 'GET /workspaces');
    assert.equal(await inPanel(page).locator('h2').first().textContent(), 'Your company workspace');
    await page.close();
  });

  it('makes the shown workspace the active one and reads it again, or selects the personal account only', async () => {
    const page = await openWorkspace(ONE_WORKSPACE('member'), { answers: { workspace_select: { value: null } } });
    const sequence = async () => (await h.takeCalls(page)).map(({ command, args }) =>
      (command === 'workspace_request' ? args.path : `${command} ${JSON.stringify(args)}`));
    await h.takeCalls(page);
    await page.click('text=Make this my active workspace');
    await h.settle(page);
    const made = await sequence();
    assert.deepEqual([made[0], made.at(-2), made.at(-1)],
      ['workspace_select {"id":5}', '/workspaces/5/state', '/workspaces/5/notes?q=&offset=0']);
    await page.click('text=Use personal account');
    await h.settle(page);
    const personal = await sequence();
    assert.deepEqual(personal.filter((call) => call.startsWith('/workspaces/5')), []);
    assert.equal(personal[0], 'workspace_select {"id":0}');
    assert.equal(await inPanel(page).locator('h2').first().textContent(), 'Acme');
    await page.close();
  });

  it('an invitation shows its link to copy at the top of the section', async () => {
    const page = await openWorkspace({ ...ONE_WORKSPACE('admin'), 'POST /workspaces/5/invites': { value: { url: 'https://tirnel.app/join#invite=t1' } } });
    await page.click('#workspace-root button:text("People")');
    await page.click('text=Create invitation');
    await page.fill('[aria-label="Their sign-in email"]', 'kim@acme.test');
    await h.takeCalls(page);
    await submitDialog(page);
    assert.deepEqual((await requests(page)).slice(0, 2), [['POST /workspaces/5/invites', { email: 'kim@acme.test' }], 'GET /workspaces/5/state']);
    assert.equal(await page.inputValue('[aria-label="Invitation link"]'), 'https://tirnel.app/join#invite=t1');
    await page.close();
  });
});

describe('sharing a note of this PC', () => {
  const NOTE = { id: 1760000000000, title: 'Kickoff', notes: '# Decisions\n- ship', lines: [] };
  it('without a workspace says so in a toast and opens no dialog', async () => {
    const page = await openWorkspace({ 'GET /workspaces': { value: { workspaces: [] } } }, { answers: { notes_get: { value: NOTE } } });
    await page.evaluate((id) => shareNoteToWorkspace(id), NOTE.id);
    await h.settle(page);
    assert.equal(await toastShown(page), 'Create or join a workspace first.');
    assert.equal(await dialogOpen(page), false);
    await page.close();
  });

  it('with a workspace opens the review of a new shared note from the stored note', async () => {
    const page = await openWorkspace(ONE_WORKSPACE(), { answers: { notes_get: { value: NOTE } } });
    await page.click('button.nav[data-view="home"]');
    // Sharing ends with the dialog, which stays open here.
    page.evaluate((id) => shareNoteToWorkspace(id), NOTE.id).catch(() => {});
    await page.waitForSelector('#workspace-root dialog[open]');
    assert.equal(await page.textContent('dialog h2'), 'Review before sharing');
    assert.equal(await page.inputValue('[aria-label="Title"]'), 'Kickoff');
    assert.equal(await page.inputValue('[aria-label="Notes to share"]'), '# Decisions\n- ship');
    assert.equal(await page.inputValue('[aria-label="Who can read this?"]'), 'selected');
    assert.equal(await page.inputValue('[aria-label^="Optional transcript"]'), '');
    assert.equal(await page.isVisible('#view-workspace'), true);
    await page.close();
  });
});

describe('workspace picker', () => {
  const account = (id) => ({ email: 'me@acme.test', workspace: id ? { id } : null });
  const picker = (page) => page.evaluate(() => ({
    hidden: document.querySelector('.workspace-picker').hidden,
    value: document.getElementById('workspace-mode').value,
    options: Array.from(document.querySelectorAll('#workspace-mode option')).map((option) => option.textContent),
  }));
  // The picker is filled by the account refresh at boot, before a test could script the
  // service: the bridge answers every workspace request from one fixed list here.
  const booted = (workspaces, id, answers = {}) => openView(browser(), {
    view: null,
    answers: {
      cloud_account: { value: account(id) },
      workspace_request: { value: { workspaces, resources: [RESOURCES[3]] } },
      ...answers,
    },
  });

  it('is hidden without workspaces', async () => {
    const page = await booted([], 0);
    assert.deepEqual(await picker(page), { hidden: true, value: '0', options: ['Personal'] });
    await page.close();
  });

  it('shows the active workspace and offers its templates as Company templates', async () => {
    const page = await booted([{ id: 5, name: 'Acme' }, { id: 6, name: 'Globex' }], 6);
    assert.deepEqual(await picker(page), { hidden: false, value: '6', options: ['Personal', 'Acme', 'Globex'] });
    assert.deepEqual(await page.evaluate(() => workspaceTemplates),
      [{ id: 'workspace-14-3', name: 'Standup', prompt: 'Yesterday, today, blockers', group: 'Company' }]);
    await page.close();
  });

  it('offers the templates of the active workspace only, whichever one the panel shows', async () => {
    const template = (id, name) => ({ id, kind: 'template', name, detail: `## ${name}`, version: 1, account_id: null });
    const stateOf = (name, resources) => ({ value: workspaceState('member', { workspace: { name, role: 'member' }, resources }) });
    const script = {
      'GET /workspaces': { value: { workspaces: [{ id: 5, name: 'Acme' }, { id: 6, name: 'Globex' }] } },
      'GET /workspaces/5/state': stateOf('Acme', [template(21, 'Acme standup')]),
      'GET /workspaces/6/state': stateOf('Globex', [template(31, 'Globex retro')]),
      'GET /workspaces/5/notes': { value: notePage(0) },
    };
    const page = await openView(browser(), {
      view: null, answers: { cloud_account: { value: account(6) } }, native: [installWorkspaceService, script],
    });
    const offered = async () => {
      await page.click('button.nav[data-view="notes"]');
      await h.settle(page);
      return page.evaluate(() => Array.from(document.querySelectorAll('#note-template optgroup'))
        .filter((group) => group.label === 'Company').flatMap((group) => Array.from(group.children, (option) => option.textContent)));
    };
    assert.deepEqual(await offered(), ['Globex retro']);
    // The panel shows the first workspace of the list: its templates stay out.
    await page.click('button.nav[data-view="workspace"]');
    await h.settle(page);
    assert.equal(await inPanel(page).locator('h2').first().textContent(), 'Acme');
    assert.deepEqual(await offered(), ['Globex retro']);
    await page.close();
  });

  it('a refused switch shows the sentence and the previous choice again', async () => {
    const page = await booted([{ id: 5, name: 'Acme' }], 0,
      { workspace_select: { error: 'Stop the meeting notes first, then switch workspaces.' } });
    await page.selectOption('#workspace-mode', '5');
    await h.settle(page);
    assert.equal((await picker(page)).value, '0');
    assert.equal(await toastShown(page), 'Stop the meeting notes first, then switch workspaces.');
    await page.close();
  });

  it('a switch selects the workspace by number and refreshes the account', async () => {
    const page = await booted([{ id: 5, name: 'Acme' }], 0, { workspace_select: { value: null } });
    await page.evaluate(() => { window.__fake.answers.cloud_account = { value: { email: 'me@acme.test', workspace: { id: 5 } } }; });
    await page.selectOption('#workspace-mode', '5');
    await h.settle(page);
    const calls = (await h.takeCalls(page)).map(({ command, args }) => [command, command === 'workspace_select' ? args : args.path]);
    assert.deepEqual(calls.slice(0, 4), [['workspace_select', { id: 5 }], ['cloud_account', undefined],
      ['workspace_request', '/workspaces'], ['workspace_request', '/workspaces/5/state']]);
    assert.equal((await picker(page)).value, '5');
    await page.close();
  });
});

for (const language of ['en', 'de']) {
  it(`leaves screenshots of the Workspace view (${language})`, async () => {
    const members = [{ ...MEMBERS[0], role: 'member' }, MEMBERS[1], MEMBERS[2], { id: ME, email: 'me@acme.test', role: 'owner' }];
    const script = { ...ONE_WORKSPACE('owner', { members }), 'GET /workspaces/5/notes': { value: notePage(3) } };
    const page = await openView(browser(), { view: null, storage: { 'ui-language': language } });
    await page.evaluate(installWorkspaceService, script);
    await page.click('button.nav[data-view="workspace"]');
    await h.settle(page);
    if (language === 'de') assert.equal(await page.textContent('#workspace-root button[aria-current="page"]'), 'Geteilte Notizen');
    await h.screenshot(page, `workspace-notes-${language}`);
    await page.click('#workspace-root .ws-sections button >> nth=2');
    await h.settle(page);
    await h.screenshot(page, `workspace-people-${language}`);
    await page.close();
  });
}

describe('a file that the page downloads', () => {
  const DENIED = ['/home/ana/Downloads/meeting-notes.md', 'Permission denied'];
  const ALL_TAKEN = "Couldn't save {0}: every numbered name is taken in {1}";
  const TAKEN_IN = ['meeting-notes.md', '/home/ana/Downloads'];
  const cases = [
    ['en', 'download-saved', '/home/ana/Downloads/meeting-notes (1).md', 'Saved to Downloads › meeting-notes (1).md'],
    ['en', 'download-saved', 'C:\\Users\\ana\\Downloads\\meeting-notes.md', 'Saved to Downloads › meeting-notes.md'],
    ['de', 'download-saved', '/home/ana/Downloads/meeting-notes.md', 'Gespeichert unter Downloads › meeting-notes.md'],
    // The native side's sentence is said in the page's language; its values (paths, the
    // system's own words) go in as they are, whatever they hold.
    ...[
      ['en', "Couldn't save {0}: {1}", DENIED, "Couldn't save /home/ana/Downloads/meeting-notes.md: Permission denied"],
      ['de', "Couldn't save {0}: {1}", DENIED, '/home/ana/Downloads/meeting-notes.md konnte nicht gespeichert werden: Permission denied'],
      ['de', "Couldn't save {0}: {1}", ['/home/ana/Downloads/a: b.md', 'Permission denied'],
        '/home/ana/Downloads/a: b.md konnte nicht gespeichert werden: Permission denied'],
      ['es', "Couldn't save {0}: {1}", DENIED, 'No se pudo guardar /home/ana/Downloads/meeting-notes.md: Permission denied'],
      ['pt', "Couldn't save {0}: {1}", DENIED, 'Não foi possível salvar /home/ana/Downloads/meeting-notes.md: Permission denied'],
      ['de', ALL_TAKEN, TAKEN_IN, 'meeting-notes.md konnte nicht gespeichert werden: In /home/ana/Downloads sind alle nummerierten Namen vergeben'],
      ['es', ALL_TAKEN, TAKEN_IN, 'No se pudo guardar meeting-notes.md: todos los nombres numerados ya están ocupados en /home/ana/Downloads'],
      ['de', "Couldn't save {0}: no downloads folder is known", ['meeting-notes.md'],
        'meeting-notes.md konnte nicht gespeichert werden: Es ist kein Download-Ordner bekannt'],
      ['es', "Couldn't save {0}: its path can't be written as an address", ['/home/ana/Downloads/notes.md'],
        'No se pudo guardar /home/ana/Downloads/notes.md: su ruta no se puede escribir como dirección'],
      ['pt', "Couldn't make the folder {0}: {1}", ['/home/ana/Downloads', 'Not a directory'],
        'Não foi possível criar a pasta /home/ana/Downloads: Not a directory'],
      ['de', "Couldn't save the download: {0}", ["Couldn't save {0}: {1}"],
        "Der Download konnte nicht gespeichert werden: Couldn't save {0}: {1}"],
    ].map(([language, sentence, values, said]) => [language, 'download-failed', { sentence, values }, said]),
  ];
  it('tells in the toast where it went, or why it was not saved', async () => {
    for (const [language, event, payload, said] of cases) {
      const page = await openView(browser(), { view: 'workspace', storage: { 'ui-language': language } });
      await h.emit(page, event, payload);
      assert.equal(await toastShown(page), said, `${language} ${JSON.stringify(payload)}`);
      await page.close();
    }
  });
});
