import { useCallback, useEffect, useMemo, useRef, useState } from 'react';
import { invoke } from '../../shell/index.js';
import { SettingsContext } from './settingsContext.js';
import { useEventListener } from './useEventListener.js';
import { useUpdateController } from './useUpdateController.js';
import { availableUpdateText } from './updateTexts.js';
import { checkedPayload, isRecord, isStringList, isUpdateOffer } from './eventPayloads.js';

const sameJson = (a, b) => JSON.stringify(a) === JSON.stringify(b);

function withFallback(promise, fallback, onFailure) {
  return promise.catch((error) => {
    onFailure?.(error);
    return fallback;
  });
}

function selectedModelOf(reply, current) {
  const text = String(reply ?? '');
  if (text.includes('Turbo')) return 'Turbo';
  if (text.includes('Small')) return 'Small';
  return current;
}

export function SettingsProvider({ children }) {
  const [settings, setSettings] = useState(null);
  const [loading, setLoading] = useState(true);
  const [error, setError] = useState(null);
  const [isPortable, setIsPortable] = useState(false);
  const [microphones, setMicrophones] = useState([]);
  const [outputDevices, setOutputDevices] = useState([]);
  const [missingPermissions, setMissingPermissions] = useState([]);
  const [models, setModels] = useState([]);
  const [selectedModel, setSelectedModelState] = useState('Turbo');
  const [platform, setPlatform] = useState('windows');
  const [currentVersion, setCurrentVersion] = useState(null);
  const updates = useUpdateController(currentVersion);
  const { applyAvailableUpdate, clearAvailableUpdateState, setAvailableUpdate, setUpdateStatus } = updates;
  const loadStarted = useRef(false);

  const refreshSettings = useCallback(async () => {
    try {
      setSettings(await invoke('get_settings'));
    } catch (failure) {
      console.error('Failed to refresh settings:', failure);
    }
  }, []);

  const refreshDevices = useCallback(async () => {
    try {
      const [mics, outputs, missing] = await Promise.all([
        invoke('list_microphones'),
        invoke('list_output_devices'),
        withFallback(invoke('check_permissions'), []),
      ]);
      setMicrophones(mics);
      setOutputDevices(outputs);
      setMissingPermissions(missing);
    } catch (failure) {
      console.error('Failed to refresh devices:', failure);
    }
  }, []);

  const refreshPermissions = useCallback(async () => {
    try {
      setMissingPermissions(await invoke('check_permissions'));
    } catch (failure) {
      console.error('Failed to refresh permissions:', failure);
    }
  }, []);

  const refreshModels = useCallback(async () => {
    try {
      setModels(await invoke('get_available_models'));
    } catch (failure) {
      console.error('Failed to refresh models:', failure);
    }
  }, []);

  const updateSetting = useCallback(async (key, value) => {
    try {
      await invoke('update_setting', { key, value });
    } catch (failure) {
      console.error(`Failed to update setting ${key}:`, failure);
      throw failure;
    }
    setSettings((current) => (current === null || sameJson(current[key], value) ? current : { ...current, [key]: value }));
  }, []);

  const setSelectedModel = useCallback(async (model) => {
    try {
      await invoke('set_selected_model', { model });
    } catch (failure) {
      console.error('Failed to set model:', failure);
      throw failure;
    }
    setSelectedModelState(model);
  }, []);

  useEffect(() => {
    if (loadStarted.current) return;
    loadStarted.current = true;
    (async () => {
      setLoading(true);
      setError(null);
      try {
        const [loaded, os, portable, mics, outputs, missing, available, selected, version, offer] = await Promise.all([
          withFallback(invoke('get_settings'), null, (failure) => console.error('Failed to load settings:', failure)),
          withFallback(invoke('get_platform'), 'windows'),
          withFallback(invoke('get_portable_mode'), false),
          withFallback(invoke('list_microphones'), []),
          withFallback(invoke('list_output_devices'), []),
          withFallback(invoke('check_permissions'), []),
          withFallback(invoke('get_available_models'), []),
          withFallback(invoke('get_selected_model'), 'Turbo'),
          withFallback(invoke('get_app_version'), 'unknown'),
          withFallback(invoke('get_available_update'), null),
        ]);
        if (loaded !== null) setSettings(loaded);
        setPlatform(os);
        setIsPortable(portable);
        setMicrophones(mics);
        setOutputDevices(outputs);
        setMissingPermissions(missing);
        setModels(available);
        setSelectedModelState((current) => selectedModelOf(selected, current));
        setCurrentVersion(version);
        setAvailableUpdate(offer ?? null);
        setUpdateStatus(offer ? availableUpdateText(offer, version) : null);
      } catch (failure) {
        console.error('Failed to load data:', failure);
        setError(String(failure?.message ?? failure));
      } finally {
        setLoading(false);
      }
    })();
  }, [setAvailableUpdate, setUpdateStatus]);

  useEventListener('settings-changed', checkedPayload('settings-changed', isRecord, (payload) => {
    setSettings((current) => (sameJson(current, payload) ? current : payload));
  }));
  useEventListener('model-download-complete', () => refreshModels());
  // A model file placed in, or removed from, the models folder.
  useEventListener('models-changed', () => refreshModels());
  useEventListener('update-available', checkedPayload('update-available', isUpdateOffer, applyAvailableUpdate));
  useEventListener('update-cleared', () => clearAvailableUpdateState());
  useEventListener('permissions-changed', checkedPayload('permissions-changed', isStringList, (payload) => {
    setMissingPermissions((current) => (sameJson(current, payload) ? current : payload));
    if (!payload.includes('Microphone')) refreshDevices();
  }));

  const { updaterState, checkForUpdatesNow, installUpdateNow } = updates;
  const value = useMemo(() => ({
    settings, loading, error, isPortable, microphones, outputDevices, missingPermissions, models, selectedModel,
    platform, updaterState, refreshSettings, refreshDevices, refreshPermissions, refreshModels, updateSetting,
    setSelectedModel, checkForUpdatesNow, installUpdateNow,
  }), [settings, loading, error, isPortable, microphones, outputDevices, missingPermissions, models, selectedModel,
    platform, updaterState, refreshSettings, refreshDevices, refreshPermissions, refreshModels, updateSetting,
    setSelectedModel, checkForUpdatesNow, installUpdateNow]);

  return <SettingsContext.Provider value={value}>{children}</SettingsContext.Provider>;
}
