# Entry points. `make run` builds and starts the program on ~/.claude/projects;
# `make test` builds everything and runs every test. Both install what is
# missing first (scripts/bootstrap.sh), which is quick when nothing is.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
ARGS ?=
# Extra CMake settings for a new build folder, also passed to the sanitizer
# builds (CI: -DLL_WERROR=ON).
CMAKE_FLAGS ?=

.PHONY: all deps configure build run test bench asan tsan test-asan test-tsan fuzz clean

all: build

deps:
	@scripts/bootstrap.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS); \
	fi

build: configure
	cmake --build $(BUILD_DIR) --target ledgerlight -j $(JOBS)

run: build
	./$(BUILD_DIR)/ledgerlight $(ARGS)

test: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

bench: configure
	cmake --build $(BUILD_DIR) --target scan_bench cache_bench detail_bench fanout_bench search_bench ledgerlight -j $(JOBS)

# The C++ suites under the sanitizers, each in its own build folder (web UI
# off). test-asan runs every suite with AddressSanitizer and
# UndefinedBehaviorSanitizer; test-tsan builds the suites that exercise
# threads (ctest label "concurrent") with ThreadSanitizer and runs those. The
# test with the real `claude` client is left to `make test`.
SAN_ENV = ASAN_OPTIONS=detect_leaks=1:detect_stack_use_after_return=1 \
          UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
          TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1 \
          LL_SKIP_REALCLAUDE=1
CONCURRENT_SUITES = scanner_test scancache_test aggregate_test annotations_test \
                    conversation_test httpapi_test

test-asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLL_SANITIZE=address -DLL_WEB_UI=OFF $(CMAKE_FLAGS)
	cmake --build build-asan -j $(JOBS)
	cd build-asan && $(SAN_ENV) ctest --output-on-failure -j $(JOBS)

test-tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLL_SANITIZE=thread -DLL_WEB_UI=OFF $(CMAKE_FLAGS)
	cmake --build build-tsan -j $(JOBS) --target $(CONCURRENT_SUITES)
	cd build-tsan && $(SAN_ENV) ctest --output-on-failure -j $(JOBS) -L concurrent

asan: test-asan
tsan: test-tsan

# libFuzzer targets (fuzz/), built by clang with ASan and UBSan; each runs for
# SECONDS. Inputs that fail are kept in build-fuzz/fuzz-artifacts.
SECONDS ?= 60
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLL_FUZZ=ON -DLL_WEB_UI=OFF
	cmake --build build-fuzz -j $(JOBS) --target fuzzers
	fuzz/run.sh build-fuzz $(SECONDS)

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan build-fuzz
