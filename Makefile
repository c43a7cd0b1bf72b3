# The two entry points: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
JOBS ?= $(shell nproc)

.PHONY: all deps configure build run test bench fuzz clean format install package commands-ts

all: build

deps:
	@scripts/setup-deps

configure: deps
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) >/dev/null

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	$(BUILD_DIR)/tavro $(ARGS)

# The program, its desktop entry and icons under $(PREFIX) (staged under $(DESTDIR) when set).
PREFIX ?= /usr/local
install: build
	DESTDIR=$(DESTDIR) cmake --install $(BUILD_DIR) --prefix $(PREFIX)

# A Debian package, $(BUILD_DIR)/tavro_<version>_amd64.deb: `apt install ./tavro_*.deb`.
package: build
	cd $(BUILD_DIR) && cpack -G DEB

# CTest and the front end's tests run side by side (each leaves much of two cores idle); the
# front end's output follows CTest's, and what failed in CTest is said again last, where a
# truncated log still shows it.
FRONTEND_TEST_LOG = $(abspath $(BUILD_DIR))/frontend-test.log
CTEST_LOG = $(abspath $(BUILD_DIR))/ctest.log
test: build
	@(cd frontend && npm test) > $(FRONTEND_TEST_LOG) 2>&1 & frontend=$$!; \
	{ ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS) 2>&1; echo $$? > $(CTEST_LOG).rc; } \
		| tee $(CTEST_LOG); native=$$(cat $(CTEST_LOG).rc); \
	wait $$frontend; web=$$?; \
	echo "---- cd frontend && npm test"; cat $(FRONTEND_TEST_LOG); \
	if [ $$native -ne 0 ]; then \
		echo "---- CTest failed (whole log: $(CTEST_LOG))"; \
		grep -E ': Failure$$|^Expected|^  Actual|^Which is|^Value of|^  Expected|\*\*\*|Exception|Timeout' $(CTEST_LOG) | tail -40; \
		sed -n '/The following tests FAILED/,$$p' $(CTEST_LOG); \
	fi; \
	test $$native -eq 0 -a $$web -eq 0
	cd e2e && npm ci && TAVRO_BUILD_DIR=$(abspath $(BUILD_DIR)) npm test

# The page's typed command wrappers and the terminal's credit window, rendered again from the
# native declarations.
commands-ts: configure
	@cmake --build $(BUILD_DIR) --target lib_tests pty_tests -j $(JOBS)
	@TAVRO_WRITE_COMMANDS_TS=1 $(BUILD_DIR)/tests/lib/lib_tests --gtest_filter=CommandsTs.PageWrappersAreCurrent >/dev/null
	@TAVRO_WRITE_COMMANDS_TS=1 $(BUILD_DIR)/tests/pty/pty_tests --gtest_filter=PtyLimitsTs.PageConstantsAreCurrent >/dev/null

bench: build
	@scripts/setup-deps bench
	@cmake --build $(BUILD_DIR) --target benchmarks -j $(JOBS)
	@bench/run $(BUILD_DIR)

# Builds every fuzz target and runs each for FUZZ_TIME seconds (`make fuzz FUZZ_TIME=30` for a
# quick pass). They are not part of `make test`.
FUZZ_TIME ?= 1800
fuzz: build
	@cmake --build $(BUILD_DIR) --target fuzz_targets -j $(JOBS)
	FUZZ_TIME=$(FUZZ_TIME) scripts/fuzz $(BUILD_DIR)

format:
	@git ls-files '*.cpp' '*.hpp' | xargs clang-format -i

clean:
	rm -rf $(BUILD_DIR)
