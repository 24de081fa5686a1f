# Short driver: every target installs what is missing first, then configures and builds.
JOBS ?= $(shell nproc)
TEST_DIR := build/test
REL_DIR := build/release
CMAKE_GEN := -G Ninja

.PHONY: all deps test run build release bench fuzz demo screenshot clean format

all: release

deps:
	@scripts/install-deps

# Sanitized build of everything and the whole suite.
test: deps
	cmake -S . -B $(TEST_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZELVO_SANITIZE=ON
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ctest --output-on-failure --timeout 600 -j $(JOBS)

release: deps
	cmake -S . -B $(REL_DIR) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release -DZELVO_TESTS=OFF
	cmake --build $(REL_DIR) -j $(JOBS)

build: release

run: release
	@scripts/run-program $(REL_DIR)

bench: release
	@if [ -x bench/run ]; then bench/run $(REL_DIR); else echo "no benchmark yet"; fi

fuzz: deps
	@if [ -x fuzz/run ]; then fuzz/run; else echo "no fuzz targets yet"; fi

demo: release
	@if [ -x scripts/demo ]; then scripts/demo $(REL_DIR); else echo "no demo yet"; fi

screenshot: release
	@if [ -x scripts/screenshot ]; then scripts/screenshot $(REL_DIR); else echo "no screenshot yet"; fi

format:
	find base http intake download remote shell cli tests bench -name '*.cpp' -o -name '*.h' | xargs clang-format -i

clean:
	rm -rf build
