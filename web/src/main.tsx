import "@fontsource/inter/400.css";
import "@fontsource/inter/500.css";
import "@fontsource/inter/600.css";
import "@fontsource/jetbrains-mono/400.css";
import "./theme/theme.css";
import "./app/base.css";
import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./app/App";
import { applyHostColours } from "./embed/embed";
import { detailRouteId, prefetchFirstSlice } from "./features/detail/prefetch";
import { initLang } from "./i18n";

// A session page starts its data and its code at once.
if (detailRouteId(window.location.pathname) !== null) {
  prefetchFirstSlice(window.location.pathname);
  void import("./features/detail/DetailPage");
}

initLang();
applyHostColours();
// The pre-paint script put the theme on the root; the body follows it.
document.body.className = document.documentElement.className;

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
