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

# CTest, the front end's tests and the end-to-end suites, each with its log and a last summary
# (scripts/run-tests; TAVRO_TESTS_SIDE_BY_SIDE=1 runs them side by side).
test: build
	@scripts/run-tests $(BUILD_DIR) $(JOBS)

# The page's typed command and plugin wrappers, the terminal's credit window and the list of
# sensitive files, rendered again from the native declarations.
commands-ts: configure
	@cmake --build $(BUILD_DIR) --target lib_tests pty_tests shell_tests claude_tests -j $(JOBS)
	@TAVRO_WRITE_COMMANDS_TS=1 $(BUILD_DIR)/tests/lib/lib_tests --gtest_filter=CommandsTs.PageWrappersAreCurrent >/dev/null
	@TAVRO_WRITE_COMMANDS_TS=1 $(BUILD_DIR)/tests/shell/shell_tests --gtest_filter=CommandsTs.PluginWrappersAreCurrent >/dev/null
	@TAVRO_WRITE_COMMANDS_TS=1 $(BUILD_DIR)/tests/pty/pty_tests --gtest_filter=PtyLimitsTs.PageConstantsAreCurrent >/dev/null
	@TAVRO_WRITE_COMMANDS_TS=1 $(BUILD_DIR)/tests/claude/claude_tests --gtest_filter=SensitiveFilesTs.PageListIsCurrent >/dev/null

bench: build
	@scripts/setup-deps bench
	@cd e2e && npm ci --no-audit --no-fund --loglevel=error
	@tests/peers/install claude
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
