// An index over the loaded posts that follows the list as pages arrive. A further page only appends posts,
// so the index of the list before it is extended by the new posts alone; any other change (a new query,
// a refresh that puts posts in front) builds it again.

import { extendsList } from "@/kits/grid";

export class GrowingIndex<T, I> {
  private items: readonly T[] = [];
  private index: I;

  constructor(
    private readonly create: () => I,
    private readonly add: (index: I, item: T) => void,
  ) {
    this.index = create();
  }

  /**
   * The index of `items`. It is the same object as before while the list only grew (entries for posts a
   * shorter list does not hold are never asked for by its rows), and a new one after any other change.
   */
  of(items: readonly T[]): I {
    if (items === this.items) return this.index;
    if (!extendsList(items, this.items)) {
      this.index = this.create();
      this.items = [];
    }
    for (let i = this.items.length; i < items.length; i += 1) this.add(this.index, items[i]!);
    this.items = items;
    return this.index;
  }
}
