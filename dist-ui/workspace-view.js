// The main window's side of the company workspace: the Workspace view that mounts the panel,
// sharing a stored note into it, and the sidebar's picker of the active workspace with the
// templates that the active workspace offers.
'use strict';

const workspaceApi = (path, method, body) =>
  invoke('workspace_request', { path, method: method || 'GET', body: body === undefined ? null : body });

// The mounted panel, and the mount in flight (null when none), which every opener shares.
let workspacePanel = null;
let workspaceOpening = null;
// The note templates of the active company workspace.
let workspaceTemplates = [];

const workspaceNav = () => $('button.nav[data-view="workspace"]');
const activeWorkspaceId = () => num(account && account.workspace && account.workspace.id);

function setWorkspaceResources(resources) {
  workspaceTemplates = (resources || []).filter((entry) => entry.kind === 'template').map((entry) => ({
    id: `workspace-${entry.id}-${entry.version}`, name: entry.name, prompt: entry.detail, group: 'Company',
  }));
}

function workspaceLoadFailed(root, error) {
  if (root.childNodes.length > 0) {
    toast(error && error.message ? error.message : error);
    return;
  }
  const retry = el('button', { type: 'button', className: 'ghost small', style: 'margin-top: 12px' }, 'Try again');
  retry.addEventListener('click', () => workspaceNav().click());
  root.append(el('div', { className: 'empty' }, el('b', {}, "Couldn't load your workspace"),
    'Check your connection and try again.', el('br'), retry));
}

function openWorkspace() {
  if (workspaceOpening) return workspaceOpening;
  const root = $('#workspace-root');
  workspaceOpening = window.mountWorkspace(root, workspaceApi, {
    select: selectWorkspace,
    // The panel may show another workspace than the active one: only the active one's count.
    onResources: (resources, wid) => {
      if (activeWorkspaceId() !== 0 && num(wid) === activeWorkspaceId()) setWorkspaceResources(resources);
    },
  }).then((panel) => {
    workspacePanel = panel;
    return panel;
  }, (error) => {
    workspaceLoadFailed(root, error);
    throw error;
  }).finally(() => { workspaceOpening = null; });
  return workspaceOpening;
}

workspaceNav().addEventListener('click', () => { openWorkspace().catch(() => {}); });

// Offers a stored note of this PC to the workspace as a new shared note.
async function shareNoteToWorkspace(id) {
  try {
    const note = await invoke('notes_get', { id });
    workspaceNav().click();
    const panel = await openWorkspace();
    await panel.share(note);
  } catch (error) {
    toast(error && error.message ? error.message : error);
  }
}

// The picker shows the account's active workspace, or Personal when it lists no such one.
function showActiveWorkspace() {
  const select = $('#workspace-mode');
  select.value = String(activeWorkspaceId());
  if (select.value === '') select.value = '0';
}

async function refreshWorkspacePicker() {
  try {
    const listed = await workspaceApi('/workspaces');
    const workspaces = (listed && Array.isArray(listed.workspaces)) ? listed.workspaces : [];
    const select = $('#workspace-mode');
    select.replaceChildren(el('option', { value: '0' }, 'Personal'),
      ...workspaces.map((workspace) => userText('option', { value: String(workspace.id) }, workspace.name)));
    showActiveWorkspace();
    $('.workspace-picker').hidden = workspaces.length === 0;
    const active = activeWorkspaceId();
    if (active === 0) {
      workspaceTemplates = [];
      return;
    }
    const shown = await workspaceApi(`/workspaces/${encodeURIComponent(active)}/state`);
    setWorkspaceResources(shown && shown.resources);
  } catch (error) {
    // The picker keeps what it showed.
  }
}

async function selectWorkspace(id) {
  try {
    await invoke('workspace_select', { id: Number(id) });
  } catch (error) {
    showActiveWorkspace();
    toast(error);
    return;
  }
  workspaceTemplates = [];
  await refreshAccount();
}

$('#workspace-mode').addEventListener('change', (event) => selectWorkspace(Number(event.currentTarget.value)));
