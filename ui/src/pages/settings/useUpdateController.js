import { useCallback, useMemo, useRef, useState } from 'react';
import { check, invoke, relaunch } from '../../shell/index.js';
import {
  availableUpdateText, createProgressTracker, latestVersionText, updateStatusText, withUpdateRetry,
} from './updateTexts.js';

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

function payloadOf(update, currentVersion) {
  const payload = { current_version: update.currentVersion || currentVersion || '', version: update.version };
  if (update.date !== undefined && update.date !== null) payload.date = String(update.date);
  if (update.body !== undefined && update.body !== null) payload.body = update.body;
  return payload;
}

export function useUpdateController(currentVersion) {
  const [availableUpdate, setAvailableUpdate] = useState(null);
  const [updateStatus, setUpdateStatus] = useState(null);
  const [updateProgress, setUpdateProgress] = useState(null);
  const [isCheckingUpdate, setIsCheckingUpdate] = useState(false);
  // One check or install at a time, even when a second click lands before the buttons are disabled.
  const busy = useRef(false);
  const version = useRef(currentVersion);
  version.current = currentVersion;

  const applyAvailableUpdate = useCallback((payload) => {
    setAvailableUpdate(payload);
    setUpdateStatus(availableUpdateText(payload, version.current));
  }, []);

  const clearAvailableUpdateState = useCallback(() => {
    setAvailableUpdate(null);
    setUpdateProgress(null);
    setUpdateStatus(null);
  }, []);

  const runExclusive = useCallback(async (work) => {
    if (busy.current) return;
    busy.current = true;
    setIsCheckingUpdate(true);
    setUpdateProgress(null);
    try {
      await work();
    } finally {
      busy.current = false;
      setIsCheckingUpdate(false);
    }
  }, []);

  const checkForUpdatesNow = useCallback(() => runExclusive(async () => {
    setUpdateStatus(updateStatusText('checking'));
    try {
      const reply = await withUpdateRetry(() => invoke('check_for_updates_now'), sleep);
      if (reply) {
        applyAvailableUpdate(reply);
      } else {
        clearAvailableUpdateState();
        setUpdateStatus(latestVersionText(version.current));
      }
    } catch (error) {
      console.error('Failed to check for updates:', error);
      setUpdateStatus(updateStatusText('failed', { error }));
    }
  }), [runExclusive, applyAvailableUpdate, clearAvailableUpdateState]);

  const installUpdateNow = useCallback(() => runExclusive(async () => {
    try {
      const update = await withUpdateRetry(() => check(), sleep);
      if (!update) {
        clearAvailableUpdateState();
        await invoke('clear_available_update');
        setUpdateStatus(latestVersionText(version.current));
        return;
      }
      applyAvailableUpdate(payloadOf(update, version.current));
      const track = createProgressTracker(setUpdateProgress);
      await update.downloadAndInstall((event) => {
        if (event.event === 'Started') setUpdateStatus(updateStatusText('download_installing', { version: update.version }));
        track(event);
      });
      clearAvailableUpdateState();
      await invoke('clear_available_update');
      setUpdateStatus(updateStatusText('installed_relaunching'));
    } catch (error) {
      console.error('Failed to install update:', error);
      setUpdateStatus(updateStatusText('failed', { error }));
      return;
    }
    try {
      await relaunch();
    } catch (error) {
      console.error('Failed to relaunch after update installation:', error);
      setUpdateStatus(updateStatusText('relaunch_failed'));
    }
  }), [runExclusive, applyAvailableUpdate, clearAvailableUpdateState]);

  const updaterState = useMemo(() => ({
    currentVersion, availableUpdate, updateStatus, updateProgress, isCheckingUpdate,
  }), [currentVersion, availableUpdate, updateStatus, updateProgress, isCheckingUpdate]);

  return {
    updaterState, applyAvailableUpdate, clearAvailableUpdateState, setAvailableUpdate, setUpdateStatus,
    checkForUpdatesNow, installUpdateNow,
  };
}
