// One HTTP visit or certificate check: a single result, shown as it comes, kept in the session
// and offered to take away when the run ends.
import { Key, ExportMember } from '../protocol.js';
import { t, codeText } from '../text.js';
import { fill, banner, showRunEnd } from '../dom.js';

export function runWebTask({ bridge, session, evidence, task, kind, url, output, actions, buttons, progress, show }) {
  let result = null;
  fill(output); fill(actions);
  const run = bridge.task(task, { [Key.url]: url }, {
    update(m) { result = m; show(m); },
    error(m) { result = m; show(m); },
    end(reason, m) {
      showRunEnd({ buttons, progress, status: output }, reason, m);
      if (reason === 'lost' && !result) fill(output, banner('warn', codeText('lost')));
      const record = {
        url, outcome: reason, code: result ? result[Key.code] || 0 : (m && m[Key.code]) || null,
        result: result ? result[Key.payload] || null : null, endedAt: new Date().toISOString(),
      };
      session.addRun(ExportMember.networkTest, kind, record);
      fill(actions, evidence(kind, record));
    },
  }, { timeout: 60000 });
  session.remember(kind, url);
  buttons.running(run);
  progress.start(0, (elapsed) => t('elapsed', { elapsed }));
}
