# Sourced by scripts/decode.sh and scripts/test.sh: the configure options of
# the release build in build/release, the same in both, so that running one
# after the other does not rebuild it.
release_options=(-G Ninja -DCMAKE_BUILD_TYPE=Release -DVL_WERROR=ON)
