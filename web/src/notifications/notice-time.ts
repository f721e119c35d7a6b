// A notice's time is counted here, once, whatever toaster draws it. The toaster is drawn anew each time it moves
// between the page and a dialog, and sonner gives every notice a toaster draws its whole time again: notices get no
// time-out of sonner's and leave when their time here runs out.

interface Clock {
  /** Milliseconds left when it last started running. */
  left: number;
  /** When it last started running, or null while held. */
  since: number | null;
  timer: ReturnType<typeof setTimeout> | undefined;
  expire: () => void;
}

const clocks = new Map<string | number, Clock>();
/** Whoever holds every notice's time now: a toaster the pointer rests on or the focus is in, a hidden page. */
const holders = new Set<object>();

function run(id: string | number, clock: Clock) {
  if (holders.size > 0 || clock.left === Number.POSITIVE_INFINITY) return;
  clock.since = Date.now();
  clock.timer = setTimeout(() => {
    if (clocks.get(id) !== clock) return;
    clocks.delete(id);
    clock.expire();
  }, clock.left);
}

function hold(clock: Clock) {
  clearTimeout(clock.timer);
  clock.timer = undefined;
  if (clock.since === null) return;
  clock.left = Math.max(0, clock.left - (Date.now() - clock.since));
  clock.since = null;
}

/** Gives the notice `id` its whole time, from now; `expire` runs when it has run out. */
export function startNoticeTime(id: string | number, duration: number, expire: () => void) {
  stopNoticeTime(id);
  const clock: Clock = { left: duration, since: null, timer: undefined, expire };
  clocks.set(id, clock);
  run(id, clock);
}

/** The notice `id` is leaving some other way: its time no longer counts. */
export function stopNoticeTime(id: string | number) {
  const clock = clocks.get(id);
  if (!clock) return;
  hold(clock);
  clocks.delete(id);
}

/** No notice's time counts any more: the page that shows them is being taken down. */
export function stopEveryNoticeTime() {
  for (const id of [...clocks.keys()]) stopNoticeTime(id);
}

/** The time the notice `id` has left, or undefined when none is counted for it. */
export function noticeTimeLeft(id: string | number): number | undefined {
  const clock = clocks.get(id);
  if (!clock) return undefined;
  return clock.since === null ? clock.left : Math.max(0, clock.left - (Date.now() - clock.since));
}

/** `owner` holds every notice's time while `held`; the time runs on when nobody holds it. */
export function holdNoticeTime(owner: object, held: boolean) {
  const before = holders.size;
  if (held) holders.add(owner);
  else holders.delete(owner);
  if (before === 0 && holders.size > 0) for (const clock of clocks.values()) hold(clock);
  if (before > 0 && holders.size === 0) for (const [id, clock] of clocks) run(id, clock);
}
