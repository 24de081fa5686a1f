# Short driver: every target installs what is missing first, then configures and builds.
JOBS ?= $(shell nproc)
TEST_DIR := build/test
REL_DIR := build/release
CMAKE_GEN := -G Ninja

.PHONY: all deps test test-windows windows windows-reproducible run build release bench fuzz demo screenshot package package-check package-fresh install clean format format-check

all: release

deps:
	@scripts/install-deps

# Format check, sanitized build of everything and the whole suite.
test: deps format-check
	cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure --timeout 600 -j $(JOBS)

# The engine, zelvo-cli and their tests for Windows (mingw-w64), run under wine with their
# servers as Linux processes; the demo saved by zelvo-cli.exe must equal the Linux run's,
# so the Linux zelvo-cli of the test build is built too.
WIN_TEST_DIR := build/windows-test
test-windows: deps format-check
	@scripts/install-deps windows
	cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS) --target zelvo-cli
	@scripts/windows-test $(WIN_TEST_DIR) $(TEST_DIR)/cli/zelvo-cli

# The window (zelvo.exe, static Qt) and zelvo-cli.exe for Windows, their platform sides
# tested under wine: build/windows/Zelvo-<version>-win64.zip; then the zip's window saves
# the demo under wine, checked against the Linux zelvo-cli of the test build. From nothing
# this builds QtBase for Windows first (30-50 minutes, cached in ~/.cache/zelvo/windows);
# it stays out of CI for that reason.
windows: deps format-check
	@scripts/install-deps windows
	cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS) --target zelvo-cli
	@scripts/windows-package build/windows $(TEST_DIR)/cli/zelvo-cli

# Two Windows builds in different folders must give the same zip: the window's, or with
# WHAT=cli zelvo-cli's alone (no QtBase needed).
windows-reproducible: deps
	@scripts/install-deps windows
	@scripts/windows-check-reproducible build/windows-reproducible $(WHAT)

# Debian's build flags with every hardening feature (stack protector, FORTIFY, BIND_NOW,
# PIE), as the package takes them (debian/rules); without -g, which only the package's
# debug symbols want.
buildflag = $(filter-out -g,$(shell DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get $(1)))
release: deps
	cmake -S . -B $(REL_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZELVO_TESTS=OFF \
	    -DCMAKE_C_FLAGS="$(call buildflag,CPPFLAGS) $(call buildflag,CFLAGS)" \
	    -DCMAKE_CXX_FLAGS="$(call buildflag,CPPFLAGS) $(call buildflag,CXXFLAGS)" \
	    -DCMAKE_EXE_LINKER_FLAGS="$(call buildflag,LDFLAGS)"
	cmake --build $(REL_DIR) -j $(JOBS)

build: release

# The Debian packages zelvo and zelvo-cli, built by dpkg-buildpackage from a copy of the
# tree and checked by lintian: build/package/zelvo_<version>_<arch>.deb and
# zelvo-cli_<version>_<arch>.deb. MAINTAINER="Name <address>" sets their maintainer.
PKG_DIR := build/package
package: deps
	ZELVO_MAINTAINER="$(MAINTAINER)" packaging/build-package $(PKG_DIR)

# Two package builds in different folders must give the same .debs.
package-check: deps
	packaging/check-reproducible build/reproducible

# dpkg-buildpackage in a fresh Debian chroot with only the Build-Depends (root; network to
# Debian's mirror): build/fresh holds the packages and logs, the chroot is deleted.
package-fresh:
	packaging/check-fresh-build build/fresh

# Installs the release build (make release first, so that sudo builds nothing) under
# PREFIX; DESTDIR is honoured. The files installed are listed in
# build/release/install_manifest.txt.
PREFIX ?= /usr/local
install:
	cmake --install $(REL_DIR) --prefix $(PREFIX)

run: release
	@scripts/run-program $(REL_DIR)

bench: release
	@bench/run $(REL_DIR)

fuzz: deps
	@fuzz/run

demo: release
	@scripts/demo $(REL_DIR)

screenshot: release
	@scripts/screenshot $(REL_DIR)

FORMAT_DIRS := base http intake download remote shell cli tests bench fuzz
FORMAT_FILES = $(shell find $(FORMAT_DIRS) -name '*.cpp' -o -name '*.h' -o -name '*.c')

format:
	clang-format -i $(FORMAT_FILES)

# Fails when a file differs from the house style; changes nothing.
format-check:
	clang-format --dry-run -Werror $(FORMAT_FILES)

clean:
	rm -rf build
