# Entry points. `make run` builds and starts the program on ~/.claude/projects;
# `make test` builds everything and runs every test. Both install what is
# missing first (scripts/bootstrap.sh), which is quick when nothing is.

BUILD_DIR ?= build
JOBS ?= $(shell nproc)
ARGS ?=

.PHONY: all deps configure build run test bench asan tsan clean

all: build

deps:
	@scripts/bootstrap.sh

configure: deps
	@if [ ! -f $(BUILD_DIR)/build.ninja ]; then \
	  cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release; \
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

# Own checks under the sanitizers, in their own build folders.
asan: deps
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLL_SANITIZE=address -DLL_WEB_UI=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ctest --output-on-failure -j $(JOBS)

tsan: deps
	cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DLL_SANITIZE=thread -DLL_WEB_UI=OFF
	cmake --build build-tsan -j $(JOBS)
	cd build-tsan && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD_DIR) build-asan build-tsan
