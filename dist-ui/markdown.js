// The small Markdown of written notes and answers: headings, paragraphs, nested bullet lists
// and bold. It builds elements and inserts every piece as text, so nothing in a note can
// become markup or script.
'use strict';

const BULLET = /^(\s*)(?:[-*•]|\d+[.)])\s+(.*)$/;
const HEADING = /^(#{1,3})\s+(.*)$/;
const BOLD = /\*\*(.+?)\*\*/g;

// Text with its **bold** runs as `strong` elements, appended to `parent`.
function appendInline(parent, text) {
  let from = 0;
  for (const match of text.matchAll(BOLD)) {
    if (match.index > from) parent.append(text.slice(from, match.index));
    const bold = document.createElement('strong');
    bold.textContent = match[1];
    parent.append(bold);
    from = match.index + match[0].length;
  }
  if (from < text.length) parent.append(text.slice(from));
  return parent;
}

const inlineElement = (tag, text) => appendInline(document.createElement(tag), text);
const indentOf = (space) => space.replace(/\t/g, '    ').length;

function renderMarkdown(text) {
  const out = [];
  // The open lists, outermost first.
  let open = [];
  const closeLists = () => {
    if (open.length > 0) out.push(open[0].list);
    open = [];
  };
  for (const line of String(text || '').split('\n').map((raw) => raw.trimEnd())) {
    const bullet = BULLET.exec(line);
    if (bullet) {
      const indent = indentOf(bullet[1]);
      while (open.length > 1 && indent < open[open.length - 1].indent) open.pop();
      const innermost = open[open.length - 1];
      if (!innermost || indent > innermost.indent) {
        const list = document.createElement('ul');
        if (innermost) (innermost.list.lastElementChild || innermost.list).append(list);
        open.push({ list, indent });
      }
      open[open.length - 1].list.append(inlineElement('li', bullet[2]));
      continue;
    }
    closeLists();
    const heading = HEADING.exec(line);
    if (heading) out.push(inlineElement(`h${heading[1].length}`, heading[2]));
    else if (line.trim() !== '') out.push(inlineElement('p', line));
  }
  closeLists();
  return out;
}
