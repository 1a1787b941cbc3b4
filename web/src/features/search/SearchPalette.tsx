import "./search.css";
import { keepPreviousData, useQuery } from "@tanstack/react-query";
import {
  Fragment,
  useEffect,
  useId,
  useMemo,
  useReducer,
  useRef,
  useState,
  type Dispatch,
  type KeyboardEvent as ReactKeyboardEvent,
} from "react";
import { useNavigate } from "react-router";
import { queryKeys } from "../../api/keys";
import { fetchContentSearch, fetchSearch } from "../../api/search";
import { t } from "../../i18n";
import { IconBranch, IconFolder, IconSearch } from "../../shared/icons";
import { countBucket, track } from "../../telemetry/telemetry";
import { useDialogFocus } from "./dialogFocus";
import { paletteOpenEvent } from "./openPalette";
import { closedPalette, isPaletteKey, paletteReducer, type PaletteAction } from "./palette";
import { entryTarget, messagesStart, paletteEntries, type PaletteEntry } from "./sections";
import { splitSnippet } from "./snippet";

// Requests wait for a short pause in typing; the usage event for a search
// waits for a longer one.
const requestDelayMs = 150;
const reportDelayMs = 900;
// How often the message search is asked again while the server indexes.
const indexingRefetchMs = 3000;

// Quick search over all sessions by title, repository and branch, and below
// it over what was said in them ("in messages"), opened with Ctrl+K / ⌘+K from
// anywhere or through openSearchPalette().
export function SearchPalette() {
  const [state, dispatch] = useReducer(paletteReducer, closedPalette);

  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (!isPaletteKey(e)) return;
      e.preventDefault();
      dispatch({ type: "toggle" });
    };
    const onOpen = () => dispatch({ type: "open" });
    window.addEventListener("keydown", onKey);
    window.addEventListener(paletteOpenEvent, onOpen);
    return () => {
      window.removeEventListener("keydown", onKey);
      window.removeEventListener(paletteOpenEvent, onOpen);
    };
  }, []);

  if (!state.open) return null;
  return <Palette text={state.text} active={state.active} dispatch={dispatch} />;
}

function useDelayed(value: string, ms: number): string {
  const [delayed, setDelayed] = useState(value);
  useEffect(() => {
    const id = setTimeout(() => setDelayed(value), ms);
    return () => clearTimeout(id);
  }, [value, ms]);
  return delayed;
}

function Palette({ text, active, dispatch }: { text: string; active: number; dispatch: Dispatch<PaletteAction> }) {
  const navigate = useNavigate();
  const box = useRef<HTMLDivElement>(null);
  const list = useRef<HTMLUListElement>(null);
  const id = useId();
  useDialogFocus(box, true);

  const query = useDelayed(text.trim(), requestDelayMs);
  const search = useQuery({
    queryKey: queryKeys.search(query),
    queryFn: ({ signal }) => fetchSearch(query, 20, signal),
    enabled: query !== "",
    placeholderData: keepPreviousData,
  });
  // Without the scan cache the server cannot search messages (503): the
  // section then stays away. While the server is still indexing messages the
  // answer says so; it is asked again now and then until the index is done.
  const content = useQuery({
    queryKey: queryKeys.searchContent(query),
    queryFn: ({ signal }) => fetchContentSearch(query, 20, signal),
    enabled: query !== "",
    placeholderData: keepPreviousData,
    retry: false,
    refetchInterval: (q) => (q.state.data?.indexing ? indexingRefetchMs : false),
  });
  const indexing = text.trim() !== "" && content.data?.indexing === true;
  const blank = text.trim() === "";
  const entries = useMemo(
    () => (blank ? [] : paletteEntries(search.data?.hits ?? [], content.data?.hits ?? [])),
    [blank, search.data, content.data],
  );
  const firstMessage = messagesStart(entries);

  // The highlight goes back to the first hit when an answer to new text lands
  // (for the messages section: when the highlight is in it).
  const answered = search.isSuccess && !search.isPlaceholderData ? query : null;
  useEffect(() => {
    if (answered !== null) dispatch({ type: "hits" });
  }, [answered, dispatch]);
  const answeredContent = content.isSuccess && !content.isPlaceholderData ? query : null;
  useEffect(() => {
    if (answeredContent !== null) dispatch({ type: "hits", from: firstMessage < 0 ? Number.MAX_SAFE_INTEGER : firstMessage });
  }, [answeredContent, firstMessage, dispatch]);

  // Report a search once typing has rested and its answer is in.
  const settled = useDelayed(text.trim(), reportDelayMs);
  const reported = useRef("");
  useEffect(() => {
    if (!settled || settled !== query || !search.isSuccess || search.isPlaceholderData || reported.current === settled) return;
    reported.current = settled;
    const n = search.data.hits?.length ?? 0;
    track("search.performed", { resultCount: countBucket(n), hasResults: n > 0 });
  }, [settled, query, search.isSuccess, search.isPlaceholderData, search.data]);

  useEffect(() => {
    list.current?.querySelector(`[data-i="${active}"]`)?.scrollIntoView({ block: "nearest" });
  }, [active]);

  const close = () => dispatch({ type: "close" });
  const openHit = (i: number) => {
    const entry = entries[i];
    if (!entry) return;
    close();
    navigate(entryTarget(entry));
  };

  const onKeyDown = (e: ReactKeyboardEvent) => {
    if (e.key === "Escape") {
      e.preventDefault();
      e.stopPropagation();
      close();
    } else if (e.key === "ArrowDown" || e.key === "ArrowUp") {
      e.preventDefault();
      dispatch({ type: "move", delta: e.key === "ArrowDown" ? 1 : -1, count: entries.length });
    } else if (e.key === "Enter" && !e.nativeEvent.isComposing) {
      e.preventDefault();
      openHit(active);
    }
  };

  let status = "";
  if (blank) status = t("输入关键词搜索会话");
  else if (
    search.isSuccess &&
    !search.isPlaceholderData &&
    !content.isFetching &&
    entries.length === 0
  )
    status = t("未找到匹配会话");

  return (
    <div
      className="palette-backdrop"
      onMouseDown={(e) => {
        if (e.target === e.currentTarget) close();
      }}
    >
      <div className="palette" role="dialog" aria-modal="true" aria-label={t("搜索会话")} ref={box} onKeyDown={onKeyDown}>
        <div className="palette-input">
          <IconSearch size={16} />
          <input
            data-autofocus
            type="text"
            role="combobox"
            aria-expanded={entries.length > 0}
            aria-controls={`${id}-list`}
            aria-activedescendant={entries.length > 0 ? `${id}-${active}` : undefined}
            aria-autocomplete="list"
            placeholder={t("搜索会话（标题、仓库、分支）…")}
            value={text}
            onChange={(e) => dispatch({ type: "text", text: e.target.value })}
            spellCheck={false}
            autoComplete="off"
          />
          <kbd className="palette-esc">Esc</kbd>
        </div>
        <ul
          className={`palette-hits${search.isFetching || content.isFetching ? " is-loading" : ""}`}
          id={`${id}-list`}
          role="listbox"
          aria-label={t("搜索会话")}
          ref={list}
        >
          {entries.map((entry, i) => (
            <Fragment key={entry.key}>
              {i === firstMessage && <MessagesHeading indexing={indexing} />}
              <li
                id={`${id}-${i}`}
                data-i={i}
                data-section={entry.section}
                role="option"
                aria-selected={i === active}
                className={`palette-hit${i === active ? " is-active" : ""}`}
                onMouseMove={() => dispatch({ type: "point", index: i })}
                onClick={() => openHit(i)}
              >
                <EntryView entry={entry} />
              </li>
            </Fragment>
          ))}
          {indexing && firstMessage < 0 && <MessagesHeading indexing />}
        </ul>
        {status && <div className="palette-status">{status}</div>}
        <div className="palette-foot" aria-hidden="true">
          <span>
            <kbd>↑</kbd>
            <kbd>↓</kbd> {t("选择")}
          </span>
          <span>
            <kbd>Enter</kbd> {t("跳转")}
          </span>
          <span>
            <kbd>Esc</kbd> {t("关闭")}
          </span>
        </div>
      </div>
    </div>
  );
}

// The "in messages" heading; while the server still indexes messages it
// says that hits may be missing.
function MessagesHeading({ indexing }: { indexing: boolean }) {
  return (
    <li className="palette-section" role="presentation">
      {t("消息中")}
      {indexing && <span className="palette-note">{t("索引中，结果可能不完整")}</span>}
    </li>
  );
}

function EntryView({ entry }: { entry: PaletteEntry }) {
  const h = entry.hit;
  const title = h.title.trim() || t("（无标题）");
  const repo = (
    <span className="palette-repo">
      <IconFolder size={12} />
      {h.repo}
    </span>
  );
  if (entry.section === "sessions") {
    return (
      <>
        <span className="palette-title">{title}</span>
        <span className="palette-where">
          {repo}
          <span className={`palette-branch${h.branch ? "" : " is-none"}`}>
            <IconBranch size={12} />
            {h.branch || t("(no branch)")}
          </span>
        </span>
      </>
    );
  }
  return (
    <>
      <span className="palette-snippet">
        {splitSnippet(entry.hit.snippet).map((part, k) =>
          part.match ? <mark key={k}>{part.text}</mark> : <span key={k}>{part.text}</span>,
        )}
      </span>
      <span className="palette-where">
        <span className="palette-msg-title">{title}</span>
        {repo}
        <span className="palette-turn">{`${t("第 ")}${entry.hit.turnIndex}${t(" 轮")}`}</span>
      </span>
    </>
  );
}
