import { useCallback, useEffect, useRef, useState } from 'react';
import { invoke } from '../../../shell/index.js';
import { useSettingsContext } from '../settingsContext.js';
import { useEventListener } from '../useEventListener.js';
import { CheckIcon, ClipboardIcon } from '../../../components/icons.jsx';
import { hasNativeDesktopFeatures } from '../../../design/platform.js';
import { HISTORY_PAGE_SIZE, appendOlder, formatDuration, formatTimestamp } from './historyFormat.js';

const CONFIRM_MS = 5000;
const COPIED_MS = 2000;
const TOP_TOLERANCE_PX = 8;
// One title in every state of the tab (loading failed, empty, listed).
const HISTORY_TITLE = 'Transcription History';

const scrollArea = () => document.querySelector('.main-content .scrollbar-viewport');

function HistoryEntryTile({ entry }) {
  const [copied, setCopied] = useState(false);
  const timer = useRef(null);
  useEffect(() => () => clearTimeout(timer.current), []);
  const copy = async () => {
    try {
      await navigator.clipboard.writeText(entry.text);
    } catch (failure) {
      console.error('Failed to copy to clipboard:', failure);
    }
    setCopied(true);
    clearTimeout(timer.current);
    timer.current = setTimeout(() => setCopied(false), COPIED_MS);
  };
  return (
    <div className="resin-tile" data-history-entry={entry.id}>
      <div className="content">
        <div className="resin-history-meta">
          <strong>{formatTimestamp(entry.timestamp)}</strong>
          <span className="separator">•</span>
          <span>{formatDuration(entry.duration_ms)}</span>
          {entry.language && <><span className="separator">•</span><span>{entry.language.toUpperCase()}</span></>}
        </div>
        <div className="resin-history-text mt-2">{entry.text}</div>
        {(entry.window_title || entry.process_name) && (
          <div className="mt-2 flex gap-3 text-[11px] text-white/40" data-history-footer>
            {entry.window_title && (
              <span>Window: <span className="inline-block max-w-[200px] truncate align-bottom" title={entry.window_title}>{entry.window_title}</span></span>
            )}
            {entry.process_name && <span>App: {entry.process_name}</span>}
          </div>
        )}
      </div>
      <button type="button" className="resin-btn-icon" title="Copy to clipboard" aria-label="Copy to clipboard"
        data-copied={copied} onClick={copy}>
        {copied ? <CheckIcon size={14} /> : <ClipboardIcon size={14} />}
      </button>
    </div>
  );
}

function useAtTop() {
  const atTop = useRef(true);
  useEffect(() => {
    const area = scrollArea();
    if (!area) return undefined;
    const follow = () => { atTop.current = area.scrollTop <= TOP_TOLERANCE_PX; };
    follow();
    area.addEventListener('scroll', follow, { passive: true });
    return () => area.removeEventListener('scroll', follow);
  }, []);
  return atTop;
}

export function HistoryTab() {
  const { platform } = useSettingsContext();
  const [entries, setEntries] = useState([]);
  const [loading, setLoading] = useState(true);
  const [loadingMore, setLoadingMore] = useState(false);
  const [clearing, setClearing] = useState(false);
  const [armed, setArmed] = useState(false);
  const [hasMore, setHasMore] = useState(true);
  const [error, setError] = useState(null);
  const [newCount, setNewCount] = useState(0);
  const atTop = useAtTop();
  const disarmTimer = useRef(null);
  const loadingMoreRef = useRef(false);

  const loadFirst = useCallback(async () => {
    setLoading(true);
    setError(null);
    try {
      const page = await invoke('get_history', { limit: HISTORY_PAGE_SIZE, offset: 0 });
      setEntries(page);
      setHasMore(page.length === HISTORY_PAGE_SIZE);
    } catch (failure) {
      console.error('Failed to load history entries:', failure);
      setError('Failed to load history entries from disk.');
    } finally {
      setLoading(false);
    }
  }, []);

  useEffect(() => {
    loadFirst();
  }, [loadFirst]);
  useEffect(() => () => clearTimeout(disarmTimer.current), []);

  const loadOlder = async () => {
    if (loadingMoreRef.current || !hasMore) return;
    loadingMoreRef.current = true;
    setLoadingMore(true);
    try {
      const page = await invoke('get_history', { limit: HISTORY_PAGE_SIZE, offset: entries.length });
      setEntries((held) => appendOlder(held, page));
      if (page.length < HISTORY_PAGE_SIZE) setHasMore(false);
    } catch (failure) {
      console.error('Failed to load more history entries:', failure);
    } finally {
      loadingMoreRef.current = false;
      setLoadingMore(false);
    }
  };

  useEventListener('history-updated', () => {
    if (atTop.current) {
      setNewCount(0);
      loadFirst();
    } else {
      setNewCount((count) => count + 1);
    }
  });

  const showNew = () => {
    setNewCount(0);
    loadFirst();
    const area = scrollArea();
    if (area) area.scrollTop = 0;
  };

  const clear = async () => {
    if (clearing || entries.length === 0) return;
    if (!armed) {
      setArmed(true);
      clearTimeout(disarmTimer.current);
      disarmTimer.current = setTimeout(() => setArmed(false), CONFIRM_MS);
      return;
    }
    setClearing(true);
    setError(null);
    try {
      await invoke('clear_history');
      setNewCount(0);
      setHasMore(false);
      setEntries([]);
      setArmed(false);
      clearTimeout(disarmTimer.current);
    } catch (failure) {
      console.error('Failed to clear history entries:', failure);
      setError('Failed to clear history entries.');
    } finally {
      setClearing(false);
    }
  };

  if (loading && entries.length === 0) return <div className="resin-empty-state">Searching archives...</div>;
  if (error) {
    return (
      <div className="history-tab" data-tab="history">
        <div className="resin-section-header">{HISTORY_TITLE}</div>
        <div className="resin-tile">
          <div className="content"><div className="description text-red-400" data-history-error>{error}</div></div>
          <button type="button" className="resin-btn secondary" onClick={loadFirst}>Retry Loading</button>
        </div>
      </div>
    );
  }
  if (entries.length === 0) {
    return (
      <div className="history-tab" data-tab="history">
        <div className="resin-section-header">{HISTORY_TITLE}</div>
        <div className="resin-tile"><div className="resin-empty-state w-full">No transcriptions yet. Everything you say will be recorded here for quick access.</div></div>
      </div>
    );
  }
  const clearLabel = clearing ? 'Clearing...' : armed ? 'Confirm Clear' : 'Clear History';
  return (
    <div className="history-tab" data-tab="history">
      <div className="flex items-center justify-between">
        <div className="resin-section-header">{HISTORY_TITLE}</div>
        {hasNativeDesktopFeatures(platform) && (
          <button type="button" data-clear-history
            className={armed ? 'resin-btn border-[var(--accent-main)] bg-[var(--accent-main)] text-white' : 'resin-btn secondary'}
            disabled={clearing || entries.length === 0} onClick={clear}>{clearLabel}</button>
        )}
      </div>
      {newCount > 0 && (
        <div className="resin-tile" data-new-entries>
          <div className="content"><div className="name">New entries: {newCount}</div></div>
          <button type="button" className="resin-btn secondary" onClick={showNew}>Show</button>
        </div>
      )}
      {entries.map((entry) => <HistoryEntryTile key={entry.id} entry={entry} />)}
      {hasMore && (
        <div className="mt-4 flex justify-center">
          <button type="button" className="resin-btn secondary" disabled={loadingMore} onClick={loadOlder}>
            {loadingMore ? 'Loading...' : 'Load Older'}
          </button>
        </div>
      )}
    </div>
  );
}
