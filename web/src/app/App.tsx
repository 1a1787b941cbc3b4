import { QueryClientProvider } from "@tanstack/react-query";
import { lazy, Suspense, useEffect, useState } from "react";
import { BrowserRouter, Route, Routes, useLocation } from "react-router";
import { setApiErrorListener } from "../api/http";
import { forwardKeys } from "../embed/embed";
import { SearchPalette } from "../features/search/SearchPalette";
import { SessionsPage } from "../features/sessions/SessionsPage";
import { t } from "../i18n";
import { pageview, track } from "../telemetry/telemetry";
import { ThemeProvider } from "../theme/ThemeContext";
import { ErrorBoundary } from "./ErrorBoundary";
import { makeQueryClient } from "./queryClient";
import { Shell } from "./Shell";

// The list is the first screen; the other views load when first opened.
const DashboardPage = lazy(() => import("../features/dashboard/DashboardPage"));
const DetailPage = lazy(() => import("../features/detail/DetailPage"));
const AgentPage = lazy(() => import("../features/detail/AgentPage"));

function PageViews() {
  const loc = useLocation();
  useEffect(() => {
    pageview(loc.pathname);
  }, [loc.pathname]);
  return null;
}

function Loading() {
  return <div className="page-loading">{t("加载中…")}</div>;
}

export function App() {
  const [client] = useState(makeQueryClient);
  useEffect(() => {
    setApiErrorListener((code) => track("error.occurred", { scope: "api", code }));
    return forwardKeys();
  }, []);
  return (
    <ErrorBoundary>
      <QueryClientProvider client={client}>
        <ThemeProvider>
          <BrowserRouter>
            <PageViews />
            <Suspense fallback={<Loading />}>
              <Routes>
                <Route element={<Shell />}>
                  <Route index element={<SessionsPage />} />
                  <Route path="dashboard" element={<DashboardPage />} />
                  <Route path="*" element={<SessionsPage />} />
                </Route>
                <Route path="sessions/:id" element={<DetailPage />} />
                <Route path="sessions/:id/agents/:agentId" element={<AgentPage />} />
              </Routes>
            </Suspense>
            <SearchPalette />
          </BrowserRouter>
        </ThemeProvider>
      </QueryClientProvider>
    </ErrorBoundary>
  );
}
