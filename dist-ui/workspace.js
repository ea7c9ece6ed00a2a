// The company workspace panel: shared notes, companies and resources, people. It needs nothing
// of its host page but a request function (path, method, body → the answer's JSON) and a few
// options, so any page can mount it. Text from users or the service goes in as text only.
'use strict';
(() => {
  const PAGE_SIZE = 50;
  const SECTIONS = [['notes', 'Shared notes'], ['resources', 'Companies & resources'], ['people', 'People']];
  const ROLE_NAMES = { owner: 'Owner', admin: 'Admin', member: 'Member' };
  const ENTRY_GROUPS = [['account', 'Companies'], ['contact', 'Contacts'], ['word', 'Shared dictionary'],
    ['template', 'Note templates']];
  const END_ACCESS = 'End this person’s company access? Published notes stay with the workspace.';

  function el(tag, props, ...children) {
    const element = document.createElement(tag);
    if (props) for (const [name, value] of Object.entries(props)) element[name] = value;
    for (const child of children) {
      if (child === null || child === undefined) continue;
      element.append(child instanceof Node ? child : String(child));
    }
    return element;
  }
  const userText = (tag, props, text) => el(tag, Object.assign({ translate: false }, props), text);
  const messageOf = (error) => (error && typeof error === 'object' && 'message' in error ? error.message : String(error));
  // Every piece of a path that comes from outside is one segment: a "/", "?" or "#" in it
  // stays inside it.
  const segment = (value) => encodeURIComponent(String(value));
  const sameId = (a, b) => Number(a) === Number(b);

  // The code of an invitation, from the code itself or from a whole link that carries it.
  const invitationToken = (entry) => {
    const text = String(entry).trim();
    return text.includes('#invite=') ? text.split('#invite=')[1] : text;
  };

  const dateText = (value) => {
    const date = new Date(value);
    return Number.isNaN(date.getTime()) ? String(value ?? '') : date.toLocaleDateString(window.uiLocale);
  };

  function mountWorkspace(container, request, options = {}) {
    const panel = { data: null, wid: 0, tab: 'notes', query: '', offset: 0, invite: options.invite || '' };
    const status = el('p', { className: 'ws-status', role: 'status' });
    const content = el('div', { className: 'ws-content' });

    const api = (path, body, method) => {
      const sent = body === undefined ? null
        : Object.fromEntries(Object.entries(body).filter(([, value]) => value !== undefined));
      return request(`/workspaces${path}`, method || (body === undefined ? 'GET' : 'POST'), sent);
    };
    const at = (...pieces) => `/${[panel.wid, ...pieces].map(segment).join('/')}`;
    const role = () => (panel.data && panel.data.workspace && panel.data.workspace.role) || 'member';
    const manages = () => role() === 'owner' || role() === 'admin';
    const resources = () => (panel.data && Array.isArray(panel.data.resources) ? panel.data.resources : []);
    const members = () => (panel.data && Array.isArray(panel.data.members) ? panel.data.members : []);

    // Runs an action behind the status line: emptied when it begins, the error when it fails.
    async function guarded(action) {
      status.textContent = '';
      try {
        await action();
      } catch (error) {
        status.textContent = messageOf(error);
      }
    }

    function button(label, action, props) {
      const element = el('button', Object.assign({ type: 'button' }, props), label);
      element.addEventListener('click', async () => {
        element.disabled = true;
        await guarded(action);
        element.disabled = false;
      });
      return element;
    }
    const userButton = (label, action) => button(label, action, { translate: false });

    function control(field) {
      const common = { name: field.name, required: Boolean(field.required), ariaLabel: field.label };
      if (field.maxLength) common.maxLength = field.maxLength;
      let input;
      if (field.options) {
        input = el('select', common, ...field.options.map(([value, label, user]) =>
          (user ? userText : el)('option', { value: String(value) }, label)));
        if (field.options.some(([value]) => String(value) === String(field.value ?? ''))) input.value = String(field.value ?? '');
      } else if (field.rows) {
        input = el('textarea', Object.assign(common, { rows: field.rows }));
        input.value = field.value ?? '';
      } else {
        input = el('input', Object.assign(common, { type: field.type || 'text', value: field.value ?? '' }));
      }
      return { field, read: () => input.value, node: el('label', {}, field.label, input) };
    }

    function checkGroup(field) {
      const chosen = new Set((field.value || []).map(Number));
      const boxes = field.choices.map(([id, label]) => {
        const box = el('input', { type: 'checkbox', value: String(id), checked: chosen.has(Number(id)) });
        return { box, node: el('label', { className: 'ws-check' }, box, userText('span', {}, label)) };
      });
      return {
        field,
        read: () => boxes.filter(({ box }) => box.checked).map(({ box }) => Number(box.value)),
        node: el('fieldset', {}, el('legend', {}, field.label), ...boxes.map(({ node }) => node)),
      };
    }

    // A modal dialog in the panel's container; resolves with the action's result (or the values
    // when it has none), or with nothing when it is cancelled or closed.
    function dialog({ title, fields = [], submit, action }) {
      return new Promise((resolve) => {
        const parts = fields.map((field) => (field.choices ? checkGroup(field) : control(field)));
        const alert = el('p', { className: 'ws-alert', role: 'alert' });
        const send = el('button', { type: 'submit' }, submit);
        const cancel = el('button', { type: 'button' }, 'Cancel');
        const form = el('form', {}, el('h2', {}, title), ...parts.map((part) => part.node),
          el('div', { className: 'ws-actions' }, send, cancel), alert);
        const box = el('dialog', { className: 'ws-dialog' }, form);
        let outcome;
        const close = (value) => {
          outcome = value;
          box.close();
        };
        box.addEventListener('close', () => {
          box.remove();
          resolve(outcome);
        });
        cancel.addEventListener('click', () => close(undefined));
        form.addEventListener('submit', async (event) => {
          event.preventDefault();
          const values = Object.fromEntries(parts.map((part) => [part.field.name, part.read()]));
          if (!action) {
            close(values);
            return;
          }
          send.disabled = true;
          alert.textContent = '';
          try {
            close(await action(values));
          } catch (error) {
            alert.textContent = messageOf(error);
          }
          send.disabled = false;
        });
        container.append(box);
        box.showModal();
      });
    }
    const confirmed = async (question) => (await dialog({ title: question, submit: 'Confirm' })) !== undefined;

    // ---- Starting and drawing ------------------------------------------------------------

    async function start() {
      const list = await api('');
      container.classList.add('ws');
      container.replaceChildren(status, content);
      const workspaces = (list && Array.isArray(list.workspaces)) ? list.workspaces : [];
      if (workspaces.length > 0) {
        panel.wid = workspaces[0].id;
        await refresh();
      } else {
        panel.data = null;
        panel.wid = 0;
        content.replaceChildren(
          el('h2', {}, 'Your company workspace'),
          el('p', {}, 'A workspace gives your company’s people a shared vocabulary and shared meeting notes.'),
          button('Create workspace', createWorkspace));
      }
      content.append(button('Accept an invitation', acceptInvitation));
    }

    async function createWorkspace() {
      const created = await dialog({
        title: 'Create workspace',
        fields: [{ name: 'name', label: 'Company name', required: true, maxLength: 100 }],
        submit: 'Create',
        action: (values) => api('', { name: values.name }),
      });
      if (created !== undefined) await start();
    }

    async function acceptInvitation() {
      const joined = await dialog({
        title: 'Join your company',
        fields: [{ name: 'token', label: 'Invitation code or link', required: true, value: panel.invite }],
        submit: 'Join',
        action: (values) => api('/accept', { token: invitationToken(values.token) }),
      });
      if (joined === undefined) return;
      panel.invite = '';
      await start();
    }

    async function refresh() {
      if (panel.wid) {
        panel.data = await api(at('state'));
        if (options.onResources) options.onResources(resources(), panel.wid);
      }
      await draw();
    }

    async function draw() {
      content.replaceChildren();
      if (!panel.data) return;
      content.append(userText('h2', {}, (panel.data.workspace || {}).name));
      if (options.select) {
        content.append(el('div', { className: 'ws-actions' },
          button('Make this my active workspace', async () => {
            await options.select(panel.wid);
            await refresh();
          }),
          button('Use personal account', () => options.select(0))));
      }
      const bar = el('nav', { className: 'ws-actions ws-sections', ariaLabel: 'Workspace sections' },
        ...SECTIONS.map(([tab, label]) => {
          const choose = button(label, () => {
            panel.tab = tab;
            panel.offset = 0;
            return draw();
          });
          if (tab === panel.tab) choose.setAttribute('aria-current', 'page');
          return choose;
        }));
      const section = el('div', { className: 'ws-section' });
      content.append(bar, section, button('Refresh workspace', refresh));
      if (panel.tab === 'notes') await drawNotes(section);
      else if (panel.tab === 'resources') drawResources(section);
      else drawPeople(section);
    }

    // ---- Shared notes --------------------------------------------------------------------

    async function drawNotes(section) {
      const label = 'Search notes, companies or contacts';
      const search = el('input', { type: 'search', value: panel.query, placeholder: label, ariaLabel: label });
      const form = el('form', { className: 'ws-actions' }, search, el('button', { type: 'submit' }, 'Search'));
      form.addEventListener('submit', (event) => {
        event.preventDefault();
        panel.query = search.value;
        panel.offset = 0;
        guarded(draw);
      });
      section.append(form, button('Create shared note', () => publish(null)));
      const page = await api(`${at('notes')}?q=${encodeURIComponent(panel.query)}&offset=${panel.offset}`);
      const notes = (page && Array.isArray(page.notes)) ? page.notes : [];
      if (notes.length === 0) {
        section.append(el('p', {}, 'No shared notes found. Private drafts stay in My notes until you share them.'));
      }
      for (const note of notes) {
        section.append(el('div', { className: 'ws-row' },
          userButton(note.title, () => openNote(note.id)),
          userText('span', {}, `${note.author ?? ''} · ${dateText(note.created_at)}`)));
      }
      const paging = el('div', { className: 'ws-actions' });
      const turn = (by) => () => {
        panel.offset = Math.max(0, panel.offset + by);
        return draw();
      };
      if (panel.offset > 0) paging.append(button('Previous notes', turn(-PAGE_SIZE)));
      if (notes.length === PAGE_SIZE) paging.append(button('More notes', turn(PAGE_SIZE)));
      if (paging.childNodes.length > 0) section.append(paging);
    }

    const searchNotesFor = (name) => {
      panel.tab = 'notes';
      panel.query = String(name);
      panel.offset = 0;
      return draw();
    };

    function exportNote(note) {
      let text = `# ${note.title ?? ''}\n\n${note.body ?? ''}`;
      if (note.transcript) text += `\n\n## Transcript\n\n${note.transcript}`;
      const address = URL.createObjectURL(new Blob([text], { type: 'text/markdown' }));
      el('a', { href: address, download: 'meeting-notes.md' }).click();
      setTimeout(() => URL.revokeObjectURL(address), 1000);
    }

    async function openNote(id) {
      const note = await api(at('notes', id));
      const linked = new Set((note.links || []).map(Number));
      const actions = el('div', { className: 'ws-actions' },
        button('Copy notes', () => navigator.clipboard.writeText(String(note.body ?? ''))),
        button('Export notes', () => exportNote(note)));
      if (panel.data && sameId(note.author_id, panel.data.userId)) {
        actions.append(
          button('Edit shared note', () => publish(note)),
          button('Withdraw shared note', async () => {
            if (!await confirmed('Remove this shared copy for everyone? Your private original stays on your PC.')) return;
            await api(at('notes', id), undefined, 'DELETE');
            await draw();
          }));
      }
      // replaceChildren would write a null out as the word "null".
      content.replaceChildren(...[
        button('Back to shared notes', draw),
        userText('h2', {}, note.title),
        userText('pre', { className: 'ws-note' }, note.body ?? ''),
        ...resources().filter((entry) => linked.has(Number(entry.id)))
          .map((entry) => userButton(entry.name, () => searchNotesFor(entry.name))),
        note.transcript ? el('details', {}, el('summary', {}, 'Included transcript'),
          userText('pre', { className: 'ws-note' }, note.transcript)) : null,
        actions,
      ].filter((node) => node !== null));
    }

    // The publishing dialog for a shared note (with its `version`) or a new one.
    async function publish(note) {
      const existing = Boolean(note && note.version !== undefined && note.version !== null);
      const source = note || {};
      const id = existing ? source.id : crypto.randomUUID();
      const others = members().filter((member) => !sameId(member.id, panel.data.userId));
      const linkable = resources().filter((entry) => entry.kind === 'account' || entry.kind === 'contact');
      const published = await dialog({
        title: existing ? 'Edit shared note' : 'Review before sharing',
        fields: [
          { name: 'title', label: 'Title', required: true, maxLength: 120, value: source.title },
          { name: 'body', label: 'Notes to share', rows: 5, required: true, maxLength: 100000, value: source.body },
          { name: 'audience', label: 'Who can read this?', value: source.audience || 'selected',
            options: [['selected', 'Selected people'], ['workspace', 'Everyone in this workspace (including future members)']] },
          { name: 'readers', label: 'People who can read this note (when Selected people is chosen)',
            value: source.readers, choices: others.map((member) => [member.id, member.email]) },
          { name: 'links', label: 'Related companies and contacts', value: source.links,
            choices: linkable.map((entry) => [entry.id, entry.name]) },
          { name: 'transcript', label: 'Optional transcript to share (leave empty to keep it private)', rows: 5,
            maxLength: 200000, value: source.transcript },
        ],
        submit: 'Publish shared copy',
        action: (values) => api(at('notes'), { ...values, id, version: existing ? source.version : undefined }),
      });
      if (published !== undefined) await openNote(published.id);
    }

    // ---- Companies & resources -----------------------------------------------------------

    function drawResources(section) {
      section.append(
        el('p', {}, 'Company and contact names here are visible to everyone in the workspace. Linking a note does not change who can read it.'),
        el('div', { className: 'ws-actions' },
          button('Add company or contact', () => editEntry(null, 'people')),
          manages() ? button('Add word or template', () => editEntry(null, 'words')) : null));
      for (const [kind, heading] of ENTRY_GROUPS) {
        section.append(el('h3', {}, heading));
        for (const entry of resources().filter((other) => other.kind === kind)) {
          const named = kind === 'account' || kind === 'contact'
            ? userButton(entry.name, () => searchNotesFor(entry.name))
            : userText('strong', {}, entry.name);
          section.append(el('div', { className: 'ws-row' }, named, userText('span', {}, entry.detail ?? ''),
            manages() ? button('Edit', () => editEntry(entry, kind === 'word' || kind === 'template' ? 'words' : 'people')) : null,
            manages() ? button('Remove', async () => {
              if (!await confirmed('Remove this entry and its note links? Notes will stay.')) return;
              await api(at('resources', entry.id), undefined, 'DELETE');
              await refresh();
            }) : null));
        }
      }
    }

    async function editEntry(entry, group) {
      const words = group === 'words';
      const companies = resources().filter((other) => other.kind === 'account');
      const values = await dialog({
        title: 'Workspace entry',
        fields: [
          { name: 'kind', label: 'Type', value: entry ? entry.kind : undefined,
            options: words ? [['word', 'Dictionary word'], ['template', 'Note template']]
              : [['account', 'Company'], ['contact', 'Contact']] },
          { name: 'name', label: 'Name', required: true, maxLength: 100, value: entry ? entry.name : '' },
          { name: 'detail', rows: 5, maxLength: 4000, value: entry ? entry.detail : '',
            label: words ? 'Template instructions (leave empty for a word)' : 'Domain, email or short identifying detail (optional)' },
          { name: 'accountId', label: 'Related company (for a contact)', value: entry && entry.account_id != null ? entry.account_id : '',
            options: [['', 'None'], ...companies.map((company) => [company.id, company.name, true])] },
        ],
        submit: 'Save',
      });
      if (values === undefined) return;
      await api(at('resources'), {
        kind: values.kind,
        name: values.name,
        detail: values.detail,
        accountId: values.kind === 'contact' ? String(values.accountId) : null,
        id: entry ? entry.id : undefined,
        version: entry ? entry.version : undefined,
      });
      await refresh();
    }

    // ---- People --------------------------------------------------------------------------

    async function invite(section) {
      const created = await dialog({
        title: 'Invite a teammate',
        fields: [{ name: 'email', label: 'Their sign-in email', type: 'email', required: true }],
        submit: 'Create invitation',
        action: (values) => api(at('invites'), { email: values.email }),
      });
      if (created === undefined) return;
      await refresh();
      const link = el('input', { readOnly: true, value: String(created.url ?? ''), ariaLabel: 'Invitation link', translate: false });
      const top = content.querySelector('.ws-section') || section;
      top.prepend(el('div', { className: 'ws-row' },
        el('p', {}, 'Share this link with the invited person. It expires in seven days.'), link,
        button('Copy invitation', () => navigator.clipboard.writeText(link.value))));
    }

    const sendMember = (body) => api(at('members'), body);

    function memberActions(member) {
      const own = sameId(member.id, panel.data.userId);
      const actions = [];
      if (role() === 'owner' && member.role !== 'owner') {
        const next = member.role === 'admin' ? 'member' : 'admin';
        actions.push(button(member.role === 'admin' ? 'Make member' : 'Make admin', async () => {
          await sendMember({ action: 'role', userId: member.id, role: next });
          await refresh();
        }));
        actions.push(button('Transfer ownership', async () => {
          if (!await confirmed('Make this person the workspace owner?')) return;
          await sendMember({ action: 'transfer', userId: member.id });
          await refresh();
        }));
      }
      const removable = role() === 'owner' || (role() === 'admin' && member.role === 'member') || own;
      if (member.role !== 'owner' && removable) {
        actions.push(button(own ? 'Leave workspace' : 'Remove', async () => {
          if (!await confirmed(END_ACCESS)) return;
          await sendMember({ action: 'remove', userId: member.id });
          if (!own) {
            await refresh();
            return;
          }
          panel.data = null;
          panel.wid = 0;
          if (options.select) await options.select(0);
          await start();
        }));
      }
      return actions;
    }

    function drawPeople(section) {
      if (manages()) section.append(button('Create invitation', () => invite(section)));
      for (const member of members()) {
        section.append(el('div', { className: 'ws-row' },
          userText('strong', {}, member.email), el('span', {}, ROLE_NAMES[member.role] || member.role), ...memberActions(member)));
      }
      const invites = Array.isArray(panel.data.invites) ? panel.data.invites : [];
      for (const pending of invites) {
        section.append(el('div', { className: 'ws-row' },
          userText('span', {}, `${pending.email} · Invitation pending`),
          button('Revoke invitation', async () => {
            await api(at('revoke-invite'), { email: pending.email });
            await refresh();
          })));
      }
    }

    // A stored note of this PC, offered for sharing as a new shared note.
    async function share(note) {
      if (!panel.wid || !panel.data) throw new Error('Create or join a workspace first.');
      await publish({ title: note.title, body: note.notes, transcript: '', audience: 'selected' });
    }

    return start().then(() => ({ refresh: () => guarded(refresh), share }));
  }

  window.mountWorkspace = mountWorkspace;
})();
