// The data section of the settings: the storage card first.

import { StorageCard } from './StorageCard';

export function DataSection() {
  return <StorageCard />;
}
