// The activity calendar: the month of the last day in the list and the month
// before it, weeks starting on Monday. Dates are calendar dates ("YYYY-MM-DD"),
// never instants, so no time zone can shift a day.

export interface DayCountInput {
  date: string;
  count: number;
}

export interface CalDate {
  year: number;
  month: number; // 1…12
  day: number;
}

export interface DayCell {
  date: string;
  day: number;
  count: number;
  level: Level;
  // After the last day of the list: not yet happened.
  dimmed: boolean;
}

export interface MonthGrid {
  year: number;
  month: number;
  // Rows of seven, Monday first; null where the day belongs to another month.
  weeks: (DayCell | null)[][];
  total: number;
}

export type Level = 0 | 1 | 2 | 3 | 4;

// 0 → 0, 1 → 1, 2–3 → 2, 4–6 → 3, 7 or more → 4.
export function levelOf(count: number): Level {
  if (!(count > 0)) return 0;
  if (count < 2) return 1;
  if (count < 4) return 2;
  if (count < 7) return 3;
  return 4;
}

export function parseDate(s: string): CalDate | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(s);
  if (!m) return null;
  const year = Number(m[1]);
  const month = Number(m[2]);
  const day = Number(m[3]);
  if (month < 1 || month > 12 || day < 1 || day > daysIn(year, month)) return null;
  return { year, month, day };
}

const pad2 = (n: number) => String(n).padStart(2, "0");

export function formatDate(d: CalDate): string {
  return `${String(d.year).padStart(4, "0")}-${pad2(d.month)}-${pad2(d.day)}`;
}

export function daysIn(year: number, month: number): number {
  // Day 0 of the next month is the last day of this one (local calendar).
  return new Date(year, month, 0).getDate();
}

// Weekday with Monday = 0 … Sunday = 6.
export function mondayIndex(year: number, month: number, day: number): number {
  return (new Date(year, month - 1, day).getDay() + 6) % 7;
}

export function previousMonth(year: number, month: number): { year: number; month: number } {
  return month === 1 ? { year: year - 1, month: 12 } : { year, month: month - 1 };
}

function monthGrid(year: number, month: number, counts: ReadonlyMap<string, number>, last: string): MonthGrid {
  const cells: (DayCell | null)[] = [];
  for (let i = mondayIndex(year, month, 1); i > 0; i--) cells.push(null);
  let total = 0;
  const n = daysIn(year, month);
  for (let day = 1; day <= n; day++) {
    const date = formatDate({ year, month, day });
    const count = counts.get(date) ?? 0;
    total += count;
    cells.push({ date, day, count, level: levelOf(count), dimmed: date > last });
  }
  while (cells.length % 7 !== 0) cells.push(null);
  const weeks: (DayCell | null)[][] = [];
  for (let i = 0; i < cells.length; i += 7) weeks.push(cells.slice(i, i + 7));
  return { year, month, weeks, total };
}

// The two months ending with the month of the list's last date, both padded to
// the same number of weeks so that they line up side by side. Null when the
// list has no usable last date.
export function calendarMonths(days: readonly DayCountInput[]): MonthGrid[] | null {
  if (days.length === 0) return null;
  const lastText = days[days.length - 1].date;
  const last = parseDate(lastText);
  if (!last) return null;
  const counts = new Map<string, number>();
  for (const d of days) counts.set(d.date, (counts.get(d.date) ?? 0) + d.count);
  const prev = previousMonth(last.year, last.month);
  const months = [monthGrid(prev.year, prev.month, counts, lastText), monthGrid(last.year, last.month, counts, lastText)];
  const rows = Math.max(...months.map((m) => m.weeks.length));
  for (const m of months) {
    while (m.weeks.length < rows) m.weeks.push(Array<DayCell | null>(7).fill(null));
  }
  return months;
}

// Column heads, Monday first.
const weekdayNames: Record<string, readonly string[]> = {
  zh: ["一", "二", "三", "四", "五", "六", "日"],
  ja: ["月", "火", "水", "木", "金", "土", "日"],
  ko: ["월", "화", "수", "목", "금", "토", "일"],
  es: ["L", "M", "X", "J", "V", "S", "D"],
  en: ["Mo", "Tu", "We", "Th", "Fr", "Sa", "Su"],
};

export function weekdayHeads(lang: string): readonly string[] {
  return weekdayNames[lang] ?? weekdayNames.en;
}

// A month's caption in the page language, e.g. "2026年11月" or "November 2026".
export function monthTitle(lang: string, year: number, month: number): string {
  try {
    return new Intl.DateTimeFormat(lang, { year: "numeric", month: "long" }).format(new Date(year, month - 1, 1));
  } catch {
    return `${year}-${pad2(month)}`;
  }
}
