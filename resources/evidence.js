// "Copy as text" and "Download JSON" for one run: what a person takes away to a ticket.
import { t } from './text.js';
import { h, button, copyText, download, toast } from './dom.js';
import { reportText, reportFileName } from './report_text.js';

// kind: a task type, or 'http' / 'cert' as the views record them; run: the run as recorded.
export function evidenceActions(kind, run) {
  const copy = () => copyText(reportText(kind, run)).then(() => toast(t('copiedText'), 'ok'), () => toast(t('copyFailed'), 'bad'));
  const save = () => download(reportFileName(kind, run.target || run.url, run.endedAt),
    JSON.stringify({ kind, ...run }, null, 2), 'application/json');
  return h('div', { class: 'row evidence mt' },
    button(t('copyText'), copy, { icon: 'copy', kind: 'small' }),
    button(t('downloadJson'), save, { icon: 'download', kind: 'small' }));
}
