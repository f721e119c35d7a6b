"""scripts/co-await-temporaries, the lint check that keeps out of co_await
expressions the temporaries g++ 12 destroys twice: it finds each such form in
a small tree of its own, passes the harmless ones, and passes this checkout."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "co-await-temporaries")

# (code inside a coroutine, is it reported)
CASES = [
    ("co_await pool.run([s] { return work(s); });", True),
    ("co_await pool.run([=] { return work(s); });", True),
    ("auto v = co_await run_on_main(port,\n    [s = std::move(s)]() mutable { return s; });", True),
    ("co_await pool.run([this, s] { return s; });", True),
    ("co_await send(Request{std::string(\"a\"), 1});", True),
    ("co_await send({std::string(\"a\"), 1});", True),
    ("int n = co_await count(std::vector<int>{1, 2});", True),
    ("co_await pool.run([&] { return work(s); });", False),
    ("co_await pool.run([&s, &t] { if (s) { return t; } return 0; });", False),
    ("co_await pool.run([this] { return 1; });", False),
    ("co_await pool.run(std::move(job));", False),
    ("co_await timer.wait(1s);", False),
    ("// co_await pool.run([s] { return s; });", False),
    ("auto text = \"co_await pool.run([s] {})\";", False),
    ("co_await send(Ticks{1, 2});  // co_await-temporary: trivial", False),
]


class CoAwaitTemporaries(unittest.TestCase):
    def run_on(self, root):
        return subprocess.run([sys.executable, SCRIPT, root], capture_output=True, text=True)

    def test_each_form(self):
        for code, reported in CASES:
            with self.subTest(code), tempfile.TemporaryDirectory() as root:
                os.makedirs(os.path.join(root, "src"))
                with open(os.path.join(root, "src", "case.cpp"), "w") as f:
                    f.write("Awaitable<void> f() {\n  %s\n}\n" % code)
                result = self.run_on(root)
                self.assertEqual(result.returncode, 1 if reported else 0, result.stdout + result.stderr)
                if reported:
                    self.assertIn("src/case.cpp:2:", result.stdout)

    def test_this_checkout_holds_none(self):
        result = subprocess.run([sys.executable, SCRIPT], capture_output=True, text=True)
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)


if __name__ == "__main__":
    unittest.main()
