import { useState } from 'react';
import { invoke } from '../../../shell/index.js';
import { failureText } from '../../../design/failureText.js';
import { DimBox, ErrorBox, Tile } from '../../../components/Tile.jsx';

const EMAIL_HINT = 'Prepare Email opens a draft only. Attach the exported ZIP archive manually before sending.';

export function DiagnosticsTab() {
  const [archivePath, setArchivePath] = useState('');
  const [exporting, setExporting] = useState(false);
  const [preparing, setPreparing] = useState(false);
  const [error, setError] = useState('');

  // Clears the error, runs the command and shows its failure under the given prefix.
  const run = async (command, args, prefix, onSuccess) => {
    setError('');
    try {
      const reply = await invoke(command, args);
      onSuccess?.(reply);
    } catch (failure) {
      setError(`${prefix}: ${failureText(failure)}`);
    }
  };
  const exportBundle = async () => {
    setExporting(true);
    await run('export_diagnostics_bundle', {}, 'Failed to export diagnostics', (path) => setArchivePath(String(path)));
    setExporting(false);
  };
  const prepareEmail = async () => {
    setPreparing(true);
    await run('prepare_diagnostics_email', { path: archivePath }, 'Failed to prepare email');
    setPreparing(false);
  };

  return (
    <div className="diagnostics-tab" data-tab="diagnostics">
      <div className="resin-section-header">Diagnostics</div>
      <Tile name="Open Logs Folder" description="Open local app logs on your computer.">
        <button type="button" className="resin-btn secondary" onClick={() => run('open_log_directory', {}, 'Failed to open logs')}>
          Open Logs
        </button>
      </Tile>
      <Tile name="Export Diagnostics" description="Create a local ZIP archive for manual sharing with support." extra={archivePath && (
        <div className="mt-3 flex flex-col gap-2" data-archive>
          <div className="status break-all" title={EMAIL_HINT} data-archive-path>Archive saved to: {archivePath}</div>
          <div className="flex gap-2">
            <button type="button" className="resin-btn secondary"
              onClick={() => run('open_exported_diagnostics_folder', { path: archivePath }, 'Failed to open report folder')}>
              Open Folder
            </button>
            <button type="button" className="resin-btn secondary" title={EMAIL_HINT} disabled={preparing} onClick={prepareEmail}>
              {preparing ? 'Preparing...' : 'Prepare Email'}
            </button>
          </div>
          <div className="status" title={EMAIL_HINT}>Tip: add the ZIP archive to the email manually before sending.</div>
        </div>
      )}>
        <button type="button" className="resin-btn" disabled={exporting} onClick={exportBundle}>
          {exporting ? 'Exporting...' : 'Export ZIP'}
        </button>
      </Tile>
      <div className="resin-section-header">Privacy</div>
      <DimBox>Diagnostics are generated locally. Nothing is sent automatically. You choose if and where to share the exported report.</DimBox>
      {error && <div className="mt-4"><ErrorBox>{error}</ErrorBox></div>}
    </div>
  );
}
