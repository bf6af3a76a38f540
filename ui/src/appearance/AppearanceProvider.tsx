// The appearance holder: wraps the whole interface so that even the loading screen has the
// right colours. It owns one AppearanceController for the interface's lifetime, follows the
// system's dark and reduced-motion preferences live, and hands out the settings, the resolved
// mode and the operations that change them.

import {
  createContext,
  useContext,
  useLayoutEffect,
  useMemo,
  useState,
  useSyncExternalStore,
  type ReactNode,
} from 'react';
import { AppearanceController, type AppearanceSnapshot } from './controller';
import { browserStore, DARK_QUERY, mediaMatches, REDUCE_MOTION_QUERY, watchMedia } from './settings';

export type AppearanceValue = AppearanceSnapshot &
  Pick<
    AppearanceController,
    'setMode' | 'toggleMode' | 'setAccent' | 'setBackground' | 'setPattern' | 'setReduceMotion' | 'aplicarPreset'
  >;

const AppearanceContext = createContext<AppearanceValue | null>(null);

function createController(): AppearanceController {
  return new AppearanceController({
    store: browserStore(),
    root: typeof document === 'undefined' ? null : document.documentElement,
    systemDark: mediaMatches(DARK_QUERY),
    systemReducedMotion: mediaMatches(REDUCE_MOTION_QUERY),
  });
}

export function AppearanceProvider({ children }: { children?: ReactNode }) {
  const [controller] = useState(createController);
  const snapshot = useSyncExternalStore(controller.subscribe, controller.getSnapshot);

  useLayoutEffect(() => {
    controller.apply();
    // The answers may have changed between reading them and subscribing.
    controller.setSystemDark(mediaMatches(DARK_QUERY));
    controller.setSystemReducedMotion(mediaMatches(REDUCE_MOTION_QUERY));
    const stopDark = watchMedia(DARK_QUERY, controller.setSystemDark);
    const stopMotion = watchMedia(REDUCE_MOTION_QUERY, controller.setSystemReducedMotion);
    return () => {
      stopDark();
      stopMotion();
    };
  }, [controller]);

  const value = useMemo<AppearanceValue>(
    () => ({
      ...snapshot,
      setMode: controller.setMode,
      toggleMode: controller.toggleMode,
      setAccent: controller.setAccent,
      setBackground: controller.setBackground,
      setPattern: controller.setPattern,
      setReduceMotion: controller.setReduceMotion,
      aplicarPreset: controller.aplicarPreset,
    }),
    [controller, snapshot],
  );

  return <AppearanceContext.Provider value={value}>{children}</AppearanceContext.Provider>;
}

/** The appearance settings, the resolved mode and their operations; only inside AppearanceProvider. */
export function useAppearance(): AppearanceValue {
  const value = useContext(AppearanceContext);
  if (!value) throw new Error('useAppearance outside AppearanceProvider');
  return value;
}

/** Whether the interface's animations are off; outside the provider, the system's wish at the time. */
export function useReducedMotion(): boolean {
  const value = useContext(AppearanceContext);
  return value ? value.reducedMotion : mediaMatches(REDUCE_MOTION_QUERY);
}
