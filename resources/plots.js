// Charts of round-trip times: one per run of pings, one per route.
import { svg } from './dom.js';
import { t, ms, num } from './text.js';

export function rttPlot(values) {
  const width = 640, height = 160, left = 36, bottom = 18, top = 8;
  const plot = svg('svg', { class: 'plot', viewBox: `0 0 ${width} ${height}`, preserveAspectRatio: 'none',
    role: 'img', 'aria-label': t('rttPlot') });
  const answered = values.filter((v) => v != null);
  const max = Math.max(1, ...answered) * 1.15;
  const y = (v) => top + (height - top - bottom) * (1 - v / max);
  const step = (width - left - 8) / Math.max(1, values.length - 1);
  for (let i = 0; i <= 3; i += 1) {
    const v = (max * i) / 3;
    plot.append(svg('line', { class: 'grid', x1: left, x2: width, y1: y(v), y2: y(v) }));
    const label = svg('text', { class: 'axis', x: 2, y: y(v) + 3 });
    label.textContent = num(v, v < 10 ? 1 : 0);
    plot.append(label);
  }
  const points = [];
  values.forEach((v, i) => {
    const x = left + i * step;
    if (v == null) plot.append(svg('rect', { class: 'lost', x: x - 1.5, y: top, width: 3, height: height - top - bottom }));
    else points.push([x, y(v)]);
  });
  if (points.length > 1) {
    const d = points.map(([x, py], i) => `${i ? 'L' : 'M'}${x.toFixed(1)},${py.toFixed(1)}`).join('');
    plot.append(svg('path', { class: 'area', d: `${d}L${points[points.length - 1][0]},${height - bottom}L${points[0][0]},${height - bottom}Z` }));
    plot.append(svg('path', { class: 'line', d }));
  }
  if (points.length <= 60) points.forEach(([x, py]) => plot.append(svg('circle', { class: 'dot', cx: x, cy: py, r: 2.5 })));
  return plot;
}
export function hopPlot(hops) {
  const rowHeight = 22, left = 34, width = 640;
  const height = Math.max(1, hops.length) * rowHeight + 8;
  const plot = svg('svg', { class: 'plot', viewBox: `0 0 ${width} ${height}`, style: `height:${height}px`,
    preserveAspectRatio: 'xMinYMin meet',
    role: 'img', 'aria-label': t('hopPlot') });
  const max = Math.max(1, ...hops.map((hop) => hop.worst || hop.avg || 0)) * 1.1;
  const x = (v) => left + (width - left - 60) * (v / max);
  hops.forEach((hop, i) => {
    const cy = 4 + i * rowHeight + rowHeight / 2;
    const label = svg('text', { class: 'label', x: 4, y: cy + 4 });
    label.textContent = hop.index;
    plot.append(label, svg('line', { class: 'grid', x1: left, x2: width, y1: cy, y2: cy }));
    if (hop.avg == null) return;
    plot.append(svg('line', { class: 'range', x1: x(hop.best ?? hop.avg), x2: x(hop.worst ?? hop.avg), y1: cy, y2: cy }));
    plot.append(svg('circle', { class: 'dot', cx: x(hop.avg), cy, r: 4 }));
    const value = svg('text', { class: 'label', x: x(hop.worst ?? hop.avg) + 8, y: cy + 4 });
    value.textContent = ms(hop.avg);
    plot.append(value);
  });
  return plot;
}
