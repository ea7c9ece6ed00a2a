// The notes' Markdown as the page builds it: each case gives the elements as a tree,
// tag[children] with texts quoted, so a misplaced list or a lost bold run shows in the diff.
'use strict';
const { describe, it } = require('node:test');
const assert = require('node:assert/strict');
const { sharedBrowser, openView } = require('./main-window');

const browser = sharedBrowser();

const rendered = (page, source) => page.evaluate((text) => {
  const tree = (node) => (node.nodeType === Node.TEXT_NODE ? JSON.stringify(node.data)
    : `${node.tagName.toLowerCase()}[${Array.from(node.childNodes).map(tree).join(' ')}]`);
  return renderMarkdown(text).map(tree);
}, source);

describe('notes markdown', () => {
  const cases = [
    ['a bullet indented by 2 between two at 0 nests inside the first item',
      '- a\n  - b\n- c', ['ul[li["a" ul[li["b"]]] li["c"]]']],
    ['a smaller indent closes the deeper list and opens a new one inside the outer list\'s last item',
      '- a\n    - b\n  - c', ['ul[li["a" ul[li["b"]] ul[li["c"]]]]']],
    ['a first bullet at 2 and a later one at 0 share the top-level list',
      '  - a\n- b', ['ul[li["a"] li["b"]]']],
    ['numbers with ")" or "." and a blank are bullets; a number and "." before a letter is a paragraph',
      '1) one\n2. two\n3.three', ['ul[li["one"] li["two"]]', 'p["3.three"]']],
    ['the other markers, and a tab counting as four', '* a\n\t• b', ['ul[li["a" ul[li["b"]]]]']],
    ['four "#" or a "#" before a word stay a paragraph; "###" and a blank is a level-3 heading',
      '#### four\n#word\n### three\n# one', ['p["#### four"]', 'p["#word"]', 'h3["three"]', 'h1["one"]']],
    ['two bold words give plain, bold, plain, bold, plain; four asterisks stay plain',
      'a **b** c **d** e\nx **** y', ['p["a " strong["b"] " c " strong["d"] " e"]', 'p["x **** y"]']],
    ['bold is matched as short as possible, in items and headings too',
      '## **Q3** plan\n- **a** and **b**', ['h2[strong["Q3"] " plan"]', 'ul[li[strong["a"] " and " strong["b"]]]']],
    ['a blank line ends a list and the next bullet starts another',
      '- a\n\n- b', ['ul[li["a"]]', 'ul[li["b"]]']],
    ['carriage returns and trailing blanks go; blank lines give nothing',
      '## Head \r\n\r\n   \r\ntext  \r\n', ['h2["Head"]', 'p["text"]']],
    ['a tag and an entity are shown literally', '<b>x</b> &amp; <script>alert(1)</script>',
      ['p["<b>x</b> &amp; <script>alert(1)</script>"]']],
  ];

  it('builds headings, paragraphs, nested lists and bold from its text', async () => {
    const page = await openView(browser(), { view: null });
    for (const [name, source, expected] of cases) assert.deepEqual(await rendered(page, source), expected, name);
    await page.close();
  });
});
