// Measures the laid-out report page for report_test.sh, which adds this
// script to a copy of the page and reads the result from Chromium's
// --dump-dom: a <pre id="probe"> with one "key: value" line per check.
(function () {
  const lines = [];
  // Every class name (elements of class "name"): each of its words on one
  // line (a word broken across lines has two boxes) and inside the box that
  // holds the name (a name cut short, as by an ellipsis, runs past it).
  const names = document.querySelectorAll('.name');
  const broken = [], cut = [];
  for (const name of names) {
    const holder = name.closest('th, figure, .labels');
    const box = holder.getBoundingClientRect();
    const text = name.firstChild;
    const words = /\S+/g;
    let word;
    while ((word = words.exec(text.data)) !== null) {
      const range = document.createRange();
      range.setStart(text, word.index);
      range.setEnd(text, word.index + word[0].length);
      const rects = Array.from(range.getClientRects()).filter(r => r.width > 0);
      if (rects.length !== 1) broken.push(word[0]);
      for (const r of rects)
        if (r.left < box.left - 0.5 || r.right > box.right + 0.5) cut.push(word[0]);
    }
    const style = getComputedStyle(name);
    if (style.textOverflow !== 'clip' || getComputedStyle(holder).textOverflow !== 'clip')
      cut.push(name.textContent);
  }
  // Names that take more than one line: wrapped at their spaces.
  let wrapped = 0;
  for (const name of names) if (name.getClientRects().length > 1) wrapped++;
  lines.push('names: ' + names.length, 'wrapped: ' + wrapped,
             'broken: ' + broken.join(','), 'cut: ' + cut.join(','));
  // The test pictures: how many in each row, by their tops.
  const rows = new Map();
  for (const figure of document.querySelectorAll('.pictures figure')) {
    const top = Math.round(figure.getBoundingClientRect().top);
    rows.set(top, (rows.get(top) || 0) + 1);
  }
  lines.push('rows: ' + Array.from(rows.values()).join(','));
  // The training error curves: each one's axis labels.
  const scales = Array.from(document.querySelectorAll('svg.curve')).map(
      svg => Array.from(svg.querySelectorAll('text')).map(t => t.textContent).join('|'));
  lines.push('curves: ' + scales.length, 'scales: ' + Array.from(new Set(scales)).join(' / '));
  lines.push('title: ' + encodeURIComponent(document.title));
  const pre = document.createElement('pre');
  pre.id = 'probe';
  pre.textContent = '\n' + lines.join('\n') + '\n';
  document.body.appendChild(pre);
})();
