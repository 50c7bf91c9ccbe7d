// Catalogue of the reconstruction kernels: every slot of the recon sub-tables
// with its harness (inputs within the conforming ranges, the call, the model).
#include "kernels/recon_catalogue.h"

#include <cstring>
#include <string>
#include <type_traits>

#include "kernels/dsp_function_table.h"
#include "kernels/recon_models.h"

namespace vl::test {

int dsp_entry_index(const void* slot) {
  return static_cast<int>((static_cast<const char*>(slot) - reinterpret_cast<const char*>(&dsp_functions)) /
                          static_cast<std::ptrdiff_t>(sizeof(void*)));
}

namespace {

using recon::i64;
using recon::matrix;

template <class Coeff>
constexpr const char* width_name() {
  return std::is_same_v<Coeff, coeff16> ? "8bit" : "hbd";
}

// ---- Inverse transforms ----

// Four blocks of coefficients; the kernel gets block params[0].
template <class Coeff>
harness<inverse_transform_fn> transform_harness(int n, bool dc_only) {
  constexpr bool wide = std::is_same_v<Coeff, coeff32>;
  const std::size_t block_bytes = static_cast<std::size_t>(n * n) * sizeof(Coeff);
  auto block = [=](scene& s) { return s[0].as<Coeff>() + s.params[0] * n * n; };
  harness<inverse_transform_fn> h;
  h.make = [=](rng& g) {
    scene s;
    s.add("coeffs", 4 * block_bytes, n * sizeof(Coeff), n, sizeof(Coeff), 16);
    fill_random(s[0].as<Coeff>(), 4 * n * n, g, -300, 300);
    s.params = {g.range(0, 3)};
    Coeff* c = block(s);
    if (dc_only) {
      c[0] = static_cast<Coeff>(wide ? g.range(-(1 << 19), 1 << 19) : g.range(-32768, 32767 - 32));
    } else {
      const int depth = wide ? g.range(9, 12) : 8;
      const matrix m = recon::random_transform_input(g, n, depth, wide ? INT32_MAX : INT16_MAX);
      for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) c[n * j + i] = static_cast<Coeff>(m[n * i + j]);
    }
    return s;
  };
  h.run = [=](inverse_transform_fn fn, scene& s) { fn(block(s)); };
  h.model = [=](scene& s) {
    Coeff* c = block(s);
    if (dc_only) {
      const Coeff v = static_cast<Coeff>((i64{c[0]} + 32) >> 6);
      for (int k = 0; k < n * n; ++k) c[k] = v;
      return;
    }
    matrix m(n * n);
    for (int i = 0; i < n; ++i)
      for (int j = 0; j < n; ++j) m[n * i + j] = c[n * j + i];
    const recon::transform_result t = recon::eval_transform(n, m);
    for (int k = 0; k < n * n; ++k) c[k] = static_cast<Coeff>(t.r[k]);
  };
  h.restore = [](scene& s, const scene& pristine) { s.copy_area_from(pristine, 0); };
  return h;
}

class builder {
 public:
  explicit builder(kernel_catalogue& c) : c_(c) {}

  // A slot of `table` holding fn; `plain` is the plain kernel of the same
  // operation and depth. A SIMD table slot that holds the plain kernel is
  // listed as the plain form.
  template <class Fn>
  void slot(const std::string& table, const Fn& slot_ref, Fn plain, std::string kernel, std::string form, int depth,
            const harness<Fn>& h) {
    const Fn fn = slot_ref;
    if (fn == plain) form = "plain";
    const int index = dsp_entry_index(&slot_ref);
    const int table_start = dsp_entry_index(table_address(table));
    c_.add(table + "[" + std::to_string(index - table_start) + "]", index,
           make_entry<Fn>("recon", std::move(kernel), std::move(form), depth, fn, plain, h));
  }

  template <class Coeff>
  void transform_pairs(const std::string& table, const transform_pair& p4, const transform_pair& p8,
                       const std::string& form) {
    const dsp_function_table& t = dsp_functions;
    const bool wide = std::is_same_v<Coeff, coeff32>;
    const transform_pair& q4 = wide ? t.recon_table_plain.transform4x4_hbd : t.recon_table_plain.transform4x4_8bit;
    const transform_pair& q8 = wide ? t.recon_table_plain.transform8x8_hbd : t.recon_table_plain.transform8x8_8bit;
    const std::string w = width_name<Coeff>();
    const int depth = wide ? 16 : 8;
    slot(table, p4[0], q4[0], "inverse_transform4x4_" + w, form, depth, transform_harness<Coeff>(4, false));
    slot(table, p4[1], q4[1], "inverse_transform4x4_dc_only_" + w, form, depth, transform_harness<Coeff>(4, true));
    slot(table, p8[0], q8[0], "inverse_transform8x8_" + w, form, depth, transform_harness<Coeff>(8, false));
    slot(table, p8[1], q8[1], "inverse_transform8x8_dc_only_" + w, form, depth, transform_harness<Coeff>(8, true));
  }

 private:
  static const void* table_address(const std::string& table) {
    const dsp_function_table& t = dsp_functions;
    if (table == "recon_table_plain") return &t.recon_table_plain;
    if (table == "recon_table_mmx") return &t.recon_table_mmx;
    if (table == "recon_table_sse2") return &t.recon_table_sse2;
    if (table == "coeff_transpose_table_plain") return &t.coeff_transpose_table_plain;
    if (table == "coeff_transpose_table_sse2") return &t.coeff_transpose_table_sse2;
    return &t;
  }
  kernel_catalogue& c_;
};

kernel_catalogue build() {
  kernel_catalogue c;
  builder b(c);
  const dsp_function_table& t = dsp_functions;
  b.transform_pairs<coeff16>("recon_table_plain", t.recon_table_plain.transform4x4_8bit,
                             t.recon_table_plain.transform8x8_8bit, "plain");
  b.transform_pairs<coeff32>("recon_table_plain", t.recon_table_plain.transform4x4_hbd,
                             t.recon_table_plain.transform8x8_hbd, "plain");
  for (const auto& [table, slots, form] :
       {std::tuple{"recon_table_mmx", &t.recon_table_mmx, "mmx"}, {"recon_table_sse2", &t.recon_table_sse2, "sse2"}}) {
    b.transform_pairs<coeff16>(table, slots->transform4x4_8bit, slots->transform8x8_8bit, form);
    b.transform_pairs<coeff32>(table, slots->transform4x4_hbd, slots->transform8x8_hbd, form);
  }
  return c;
}

}  // namespace

const kernel_catalogue& recon_catalogue() {
  static const kernel_catalogue c = build();
  return c;
}

}  // namespace vl::test
