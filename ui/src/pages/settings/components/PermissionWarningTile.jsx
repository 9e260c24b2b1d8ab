import { useState } from 'react';
import { invoke } from '../../../shell/index.js';
import { permissionMember, runPermissionGrant } from './permissionGrant.js';

// kind: "accessibility" or "microphone"; refresh re-reads what the grant may have changed.
export function PermissionWarningTile({ kind, platform, missingPermissions, refresh }) {
  const member = permissionMember(kind, platform, missingPermissions);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState(null);

  const grant = async () => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      setError(await runPermissionGrant({ member, invoke, currentMissing: missingPermissions, refresh }));
    } finally {
      setBusy(false);
    }
  };
  const recheck = () => {
    setError(null);
    refresh();
  };

  return (
    <div className="resin-tile permission-warning-tile" data-permission={member.permission}>
      <div className="flex items-center gap-4">
        <div className="content">
          <div className="name">{member.name}</div>
          <div className="description">{member.description}</div>
        </div>
        <span className="permission-warning-icon" aria-hidden="true">!</span>
      </div>
      <div className="permission-warning-actions">
        {member.openLabel && (
          <button type="button" className="resin-btn secondary resin-btn-accent-text" disabled={busy} onClick={grant}>
            {busy ? 'Opening...' : member.openLabel}
          </button>
        )}
        <button type="button" className="resin-btn secondary" disabled={busy} onClick={recheck}>Recheck</button>
      </div>
      {error && <div className="permission-warning-error">{error}</div>}
    </div>
  );
}
