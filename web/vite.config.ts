/// <reference types="vitest/config" />
import { defineConfig } from "vite";
import react from "@vitejs/plugin-react";

// LL_WEB_OUT: where the build writes the files that the program embeds.
// LL_BACKEND: the running server that `npm run dev` forwards /api to.
const backend = process.env.LL_BACKEND ?? "http://localhost:8888";

export default defineConfig({
  plugins: [react()],
  build: {
    outDir: process.env.LL_WEB_OUT ?? "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    sourcemap: false,
    chunkSizeWarningLimit: 4096,
  },
  server: {
    proxy: {
      "/api": { target: backend, changeOrigin: false, ws: true },
    },
  },
  test: {
    include: ["src/**/*.test.{ts,tsx}"],
    environment: "node",
  },
});
