// Live sync while a shared space is on screen: one owned by someone else, or one the user
// shares. Leaving such a space, or this element going away, turns it off again.

import { useEffect } from 'react';
import { useSync } from '../account/SyncProvider';
import { useSpaces } from '../activities/SpacesProvider';

export function LiveSyncSwitch() {
  const { activeSpaceId, activeOwnerId } = useSpaces();
  const { sharedByMe, setLiveSync } = useSync();
  const shared = activeOwnerId !== '' || sharedByMe.has(activeSpaceId);
  useEffect(() => {
    if (!shared) return;
    setLiveSync(true);
    return () => setLiveSync(false);
  }, [shared, setLiveSync]);
  return null;
}
