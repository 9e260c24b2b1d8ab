import { useCallback, useEffect, useRef, useState } from 'react';
import { failureText } from '../design/failureText.js';
import {
  formatHotkeyForDisplay as formatHotkey, formatKeyCombination as formatKeys, keyCodeToToken, keyNaming,
} from './hotkeyTokens.js';
import { refusedStatus, useBindingStatus } from './useBindingStatus.js';

// Records a new global hotkey: the core's hotkey is suspended while the user holds the keys, and
// the combination is sent when the last key is released. Escape or a click elsewhere cancels.
// A change or reset the core refuses with a reason is kept as `refusal` (the refused hotkey and
// its status) until the next capture or a change that succeeds.
const DEFAULT_HOTKEY = 'option+space';

export function useHotkeyCapture({ platform, invokeFn }) {
  const naming = keyNaming(platform);
  const [currentHotkey, setCurrentHotkey] = useState('');
  const [isRecording, setIsRecording] = useState(false);
  const [recordedKeys, setRecordedKeys] = useState([]);
  const [error, setError] = useState(null);
  const [refusal, setRefusal] = useState(null);
  const hotkeyRef = useRef(null);
  const recording = useRef(false);
  const keys = useRef([]);
  const pressed = useRef(new Set());
  const invokeRef = useRef(invokeFn);
  invokeRef.current = invokeFn;
  const binding = useBindingStatus(invokeFn);
  const refreshBinding = binding.refresh;

  // A reply that refused `hotkey`: with a reason it is the refusal, without one the fallback text.
  const refused = useCallback((hotkey, reply, fallback) => {
    if (reply?.error) {
      setRefusal({ hotkey, status: refusedStatus(reply.error) });
      setError(null);
    } else {
      setError(fallback);
    }
  }, []);

  const resume = useCallback(async () => {
    try {
      await invokeRef.current('resume_binding');
    } catch (failure) {
      console.error('Failed to resume binding:', failure);
    }
    await refreshBinding();
  }, [refreshBinding]);

  const finish = useCallback(async (finalKeys) => {
    // Only the first finish of a capture counts (two keys released in one go, a click during a key-up).
    if (!recording.current) return;
    recording.current = false;
    setIsRecording(false);
    if (finalKeys.length === 0) {
      await resume();
      return;
    }
    const combination = finalKeys.join('+');
    try {
      const reply = await invokeRef.current('change_binding', { newBinding: combination });
      if (reply?.success) {
        setCurrentHotkey(reply.binding?.current_binding || combination);
        setError(null);
        await refreshBinding({ changed: true });
        return;
      }
      refused(combination, reply, 'Failed to change hotkey');
    } catch (failure) {
      console.error('Failed to change hotkey:', failure);
      setError(failureText(failure));
    }
    await resume();
  }, [resume, refreshBinding, refused]);

  const startRecording = useCallback(async () => {
    if (recording.current) return;
    recording.current = true;
    keys.current = [];
    pressed.current = new Set();
    setRecordedKeys([]);
    setIsRecording(true);
    setError(null);
    setRefusal(null);
    try {
      await invokeRef.current('suspend_binding');
    } catch (failure) {
      console.error('Failed to suspend binding:', failure);
    }
  }, []);

  useEffect(() => {
    if (!isRecording) return undefined;
    const onKeyDown = (event) => {
      event.preventDefault();
      event.stopPropagation();
      if (event.code === 'Escape') {
        finish([]);
        return;
      }
      const token = keyCodeToToken(event.code, event.key, naming);
      pressed.current.add(token);
      if (!keys.current.includes(token)) {
        keys.current = [...keys.current, token];
        setRecordedKeys(keys.current);
      }
    };
    const onKeyUp = (event) => {
      event.preventDefault();
      event.stopPropagation();
      pressed.current.delete(keyCodeToToken(event.code, event.key, naming));
      if (pressed.current.size === 0 && keys.current.length > 0) finish(keys.current);
    };
    const onClick = (event) => {
      if (hotkeyRef.current && hotkeyRef.current.contains(event.target)) return;
      finish([]);
    };
    window.addEventListener('keydown', onKeyDown, true);
    window.addEventListener('keyup', onKeyUp, true);
    window.addEventListener('click', onClick, true);
    return () => {
      window.removeEventListener('keydown', onKeyDown, true);
      window.removeEventListener('keyup', onKeyUp, true);
      window.removeEventListener('click', onClick, true);
    };
  }, [isRecording, naming, finish]);

  // Leaving the page part while capturing must not leave the core's hotkey suspended.
  useEffect(() => () => {
    if (!recording.current) return;
    recording.current = false;
    resume();
  }, [resume]);

  const handleResetHotkey = useCallback(async () => {
    let changed = false;
    try {
      const reply = await invokeRef.current('reset_binding');
      if (reply?.success && reply.binding) {
        setCurrentHotkey(reply.binding.current_binding);
        setError(null);
        setRefusal(null);
        changed = true;
      } else {
        refused(DEFAULT_HOTKEY, reply, 'Failed to reset hotkey');
      }
    } catch (failure) {
      console.error('Failed to reset hotkey:', failure);
      setError(failureText(failure));
    }
    await refreshBinding({ changed });
  }, [refreshBinding, refused]);

  const syncFromSettingsHotkey = useCallback((hotkey) => {
    setCurrentHotkey((current) => (current === hotkey ? current : hotkey));
  }, []);

  const formatKeyCombination = useCallback((list) => formatKeys(list, naming), [naming]);
  const formatHotkeyForDisplay = useCallback((hotkey) => formatHotkey(hotkey, naming), [naming]);

  return {
    currentHotkey, isRecording, recordedKeys, error, formatKeyCombination, formatHotkeyForDisplay, hotkeyRef,
    startRecording, handleResetHotkey, syncFromSettingsHotkey, bindingStatus: binding.status, refusal,
  };
}
