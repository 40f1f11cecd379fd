"""dorvel serve's page in headless Chromium (Selenium, chromium-driver),
against a dorvel-printer-sim fleet and the built-in simulator: what a
technician does with the mouse and the keyboard, checked on the page, in the
simulators' logs and with dorvel itself.

Environment: DORVEL_CLI (dorvel), DORVEL_PRINTER_SIM (dorvel-printer-sim);
DORVEL_PAGE_SCREENSHOT, when set, is where a screenshot of the page goes.
"""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import WebDriverWait

DORVEL = os.environ["DORVEL_CLI"]
SIMULATOR = os.environ["DORVEL_PRINTER_SIM"]
# Deadlines against a hang, never expectations of speed.
DEADLINE = 30
FACTORY = [1, 3, 2, 5, 1, 0, 4, 10]


def isolated_env():
    env = dict(os.environ)
    env.pop("DORVEL_CONFIG", None)
    env.pop("DORVEL_PORT", None)
    return env


class Simulator:
    """A dorvel-printer-sim process and its log."""

    def __init__(self, directory, name, args):
        self.log_path = os.path.join(directory, name + ".log")
        self.log_file = open(self.log_path, "w")
        self.process = subprocess.Popen([SIMULATOR] + args, stdout=subprocess.PIPE, stderr=self.log_file,
                                        stdin=subprocess.DEVNULL, text=True, env=isolated_env())
        self.ports = []
        printers = int(args[args.index("--printers") + 1]) if "--printers" in args else 1
        for _ in range(printers):
            line = self.process.stdout.readline()
            self.ports.append("tcp://" + line.split()[-1])

    def log(self):
        with open(self.log_path) as log:
            return log.read()

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        self.process.wait(DEADLINE)
        self.log_file.close()


class PageTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="dorvel-page-")
        cls.fleet = Simulator(cls.dir, "fleet", ["--printers", "2"])
        cls.slow = Simulator(cls.dir, "slow", ["--reply-delay", "150"])
        cls.silent = Simulator(cls.dir, "silent", ["--fault", "no-reply"])
        cls.config = os.path.join(cls.dir, "config.toml")
        printers = [("kitchen", cls.fleet.ports[0]), ("counter", cls.fleet.ports[1]),
                    ("till", "sim:" + os.path.join(cls.dir, "till")), ("slow", cls.slow.ports[0]),
                    ("silent", cls.silent.ports[0])]
        with open(cls.config, "w") as config:
            for name, port in printers:
                # The slow printer is stopped in the middle of a set: its
                # bound is the deadline, not a reply's usual time.
                timeout = DEADLINE * 1000 if name == "slow" else 400
                config.write('[printer.%s]\nport = "%s"\ntimeout = %d\n' % (name, port, timeout))
        cls.server_err = open(os.path.join(cls.dir, "serve.err"), "w")
        cls.server = subprocess.Popen([DORVEL, "--config", cls.config, "serve", "--listen", "127.0.0.1:0"],
                                      stdout=subprocess.PIPE, stderr=cls.server_err, stdin=subprocess.DEVNULL,
                                      text=True, env=isolated_env())
        cls.address = cls.server.stdout.readline().strip()
        assert re.fullmatch(r"http://127\.0\.0\.1:[0-9]+/\?token=[0-9a-f]{32}", cls.address), cls.address
        cls.downloads = os.path.join(cls.dir, "downloads")
        os.mkdir(cls.downloads)
        cls.browser = cls.start_browser()

    @classmethod
    def start_browser(cls):
        options = webdriver.ChromeOptions()
        options.binary_location = shutil.which("chromium") or "/usr/bin/chromium"
        options.add_argument("--headless=new")
        if os.geteuid() == 0:
            options.add_argument("--no-sandbox")
        options.add_argument("--disable-dev-shm-usage")
        options.add_argument("--window-size=1100,1500")
        options.add_argument("--no-first-run")
        options.add_argument("--disable-background-networking")
        options.add_argument("--disable-component-update")
        options.add_experimental_option("prefs", {"download.default_directory": cls.downloads,
                                                  "download.prompt_for_download": False})
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        service = Service(executable_path=shutil.which("chromedriver") or "/usr/bin/chromedriver")
        browser = webdriver.Chrome(options=options, service=service)
        browser.set_page_load_timeout(DEADLINE)
        return browser

    @classmethod
    def tearDownClass(cls):
        cls.browser.quit()
        cls.server.send_signal(signal.SIGTERM)
        cls.server.wait(DEADLINE)
        cls.server_err.close()
        for simulator in (cls.fleet, cls.slow, cls.silent):
            simulator.stop()
        shutil.rmtree(cls.dir)

    # Helpers

    def open_page(self):
        self.browser.get(self.address)
        self.wait_for(lambda: len(self.browser.find_elements(By.CSS_SELECTOR, ".card")) == 5)
        self.wait_for(lambda: self.browser.find_element(By.ID, "connection").text.startswith("Connected"))

    def wait_for(self, condition, message=""):
        WebDriverWait(self.browser, DEADLINE, poll_frequency=0.02).until(lambda _: condition(), message)

    def card(self, name):
        return self.browser.find_element(By.CSS_SELECTOR, '.card[aria-label="Printer %s"]' % name)

    def values(self, name):
        return [cell.text for cell in self.card(name).find_elements(By.CSS_SELECTOR, ".slots td.value")]

    def click(self, name, button):
        self.card(name).find_element(By.CSS_SELECTOR, "button." + button).click()

    def message(self, name):
        return self.card(name).find_element(By.CSS_SELECTOR, ".message").text

    def state(self, name):
        return self.card(name).find_element(By.CSS_SELECTOR, ".state").text

    def dorvel(self, *args):
        return subprocess.run([DORVEL, "--config", self.config] + list(args), capture_output=True, text=True,
                              timeout=DEADLINE, env=isolated_env())

    def page_errors(self):
        return [entry for entry in self.browser.get_log("browser") if entry["level"] == "SEVERE"]

    # Tests

    def test_lists_the_printers_with_their_ports(self):
        self.open_page()
        rows = self.browser.find_elements(By.CSS_SELECTOR, "#printers tbody tr")
        self.assertEqual([row.find_elements(By.TAG_NAME, "td")[0].text for row in rows],
                         ["kitchen", "counter", "till", "slow", "silent"])
        self.assertEqual(rows[0].find_elements(By.TAG_NAME, "td")[1].text, self.fleet.ports[0])
        self.assertEqual(self.page_errors(), [])

    def test_read_shows_the_simulators_values_and_the_bar_fills(self):
        self.open_page()
        self.click("counter", "read")
        self.wait_for(lambda: self.values("counter") == [str(v) for v in FACTORY], self.values("counter"))
        self.wait_for(lambda: self.state("counter") == "Last get: done")
        bar = self.card("counter").find_element(By.CSS_SELECTOR, "progress")
        self.assertEqual(bar.get_attribute("value"), "100")
        self.assertEqual(self.message("counter"), "")

    def test_write_with_the_keyboard_alone_is_verified_and_reaches_the_printer(self):
        self.open_page()
        field = self.card("kitchen").find_elements(By.CSS_SELECTOR, "input.new")[2]
        self.assertEqual(field.get_attribute("aria-label"), "kitchen: new value for slot 2 (setting 121)")
        # From the top of the page, Tab until the field has the focus, type,
        # Enter submits the slots' form.
        self.browser.find_element(By.TAG_NAME, "body").send_keys(Keys.TAB)
        for _ in range(80):
            if self.browser.switch_to.active_element == field:
                break
            self.browser.switch_to.active_element.send_keys(Keys.TAB)
        self.assertEqual(self.browser.switch_to.active_element, field, "Tab reaches the field")
        field.send_keys("513", Keys.ENTER)
        self.wait_for(lambda: self.values("kitchen")[2] == "513", self.values("kitchen"))
        self.wait_for(lambda: self.state("kitchen") == "Last set: done")
        self.assertEqual(self.message("kitchen"), "")
        self.assertEqual(self.dorvel("-P", "kitchen", "get", "2").stdout, "kitchen: slot 2  setting 121  value 513\n")
        self.assertIn("set-values 121=513", self.fleet.log())

    def test_ring_appears_in_the_simulators_log(self):
        self.open_page()
        card = self.card("counter")
        for selector, value in ((".first", "16"), (".second", "200")):
            field = card.find_element(By.CSS_SELECTOR, selector)
            field.clear()
            field.send_keys(value)
        self.click("counter", "ring")
        self.wait_for(lambda: self.state("counter") == "Last ring: done", self.state("counter"))
        self.assertIn(self.fleet.ports[1][len("tcp://"):] + ": ring 10 C8", self.fleet.log())

    def test_apply_with_a_dry_run_writes_nothing_then_applies(self):
        self.open_page()
        profile = os.path.join(self.dir, "profile.json")
        with open(profile, "w") as file:
            file.write('{"dorvel_profile": 1, "slots": {"0": 9, "1": 3}}')
        card = self.card("till")
        card.find_element(By.CSS_SELECTOR, "input.profile").send_keys(profile)
        self.assertTrue(card.find_element(By.CSS_SELECTOR, "input.dry-run").is_selected())
        self.click("till", "apply")
        changes = lambda: self.browser.execute_script(
            'return Array.from(document.querySelectorAll(\'.card[aria-label="Printer till"] .changes li\'), '
            'item => item.textContent)')
        self.wait_for(lambda: changes() == ["Would change (dry run: nothing written)", "Slot 0 (setting 119): 1 → 9"],
                      changes())
        self.assertEqual(self.dorvel("-P", "till", "get", "0").stdout, "till: slot 0  setting 119  value 1\n")
        card.find_element(By.CSS_SELECTOR, "input.dry-run").click()
        self.click("till", "apply")
        self.wait_for(lambda: changes() == ["Changed", "Slot 0 (setting 119): 1 → 9, verified"], changes())
        self.assertEqual(self.dorvel("-P", "till", "get", "0").stdout, "till: slot 0  setting 119  value 9\n")

    def test_a_printer_that_does_not_answer_shows_its_error_in_words(self):
        self.open_page()
        self.click("silent", "read")
        self.wait_for(lambda: self.state("silent") == "Last get: failed (RESULT_NO_REPLY)", self.state("silent"))
        message = self.message("silent")
        self.assertTrue(message.startswith("RESULT_NO_REPLY (-64): "), message)
        self.assertIn("\nSlot 0 (setting 119): RESULT_NO_REPLY\nSlot 1 (setting 120): not read: the printer did not answer slot 0\n", message)

    def test_two_tabs_writing_one_printer_get_one_409(self):
        self.open_page()
        first = self.browser.current_window_handle
        self.browser.switch_to.new_window("tab")
        self.open_page()
        second = self.browser.current_window_handle
        for handle, value in ((first, "7"), (second, "8")):
            self.browser.switch_to.window(handle)
            self.card("slow").find_elements(By.CSS_SELECTOR, "input.new")[0].send_keys(value)
        # The printer is stopped before the first tab's set reaches it, so
        # that the set is still waiting on it when the second tab writes,
        # however long the switch between tabs takes.
        self.slow.process.send_signal(signal.SIGSTOP)
        try:
            self.browser.switch_to.window(first)
            self.click("slow", "write")
            self.browser.switch_to.window(second)
            self.wait_for(lambda: self.state("slow").startswith("Running set"), self.state("slow"))
            self.click("slow", "write")
            self.wait_for(lambda: self.message("slow") != "")
            self.assertEqual(self.message("slow"), "slow is busy: a set runs on it; try again once it is done")
        finally:
            self.slow.process.send_signal(signal.SIGCONT)
        self.browser.switch_to.window(first)
        self.wait_for(lambda: self.state("slow") == "Last set: done", self.state("slow"))
        self.assertEqual(self.message("slow"), "")
        self.assertEqual(self.slow.log().count("set-values"), 1)
        self.browser.switch_to.window(second)
        self.browser.close()
        self.browser.switch_to.window(first)

    def test_download_profile_is_a_profile_apply_takes(self):
        self.open_page()
        self.click("counter", "download")
        path = os.path.join(self.downloads, "counter.json")
        self.wait_for(lambda: os.path.exists(path) and os.path.getsize(path) > 0)
        with open(path) as file:
            document = json.load(file)
        self.assertEqual(document["dorvel_profile"], 1)
        self.assertEqual(document["exit_status"], 0)
        self.assertEqual(sorted(document["slots"]), [str(slot) for slot in range(8)])
        applied = self.dorvel("-P", "till", "apply", "--dry-run", path)
        self.assertEqual(applied.returncode, 0, applied.stderr)

    def test_readable_at_320_pixels_and_a_screenshot(self):
        self.open_page()
        self.click("kitchen", "read")
        self.click("silent", "read")
        self.wait_for(lambda: self.state("silent").startswith("Last get: failed"))
        self.wait_for(lambda: self.state("kitchen") == "Last get: done")
        shot = os.environ.get("DORVEL_PAGE_SCREENSHOT")
        if shot:
            self.browser.set_window_size(760, 1180)
            self.browser.execute_script("window.scrollTo(0, 0)")
            self.browser.save_screenshot(shot)
        self.browser.set_window_size(320, 900)
        self.wait_for(lambda: self.browser.execute_script("return window.innerWidth") <= 330)
        scroll = self.browser.execute_script("return document.documentElement.scrollWidth")
        width = self.browser.execute_script("return document.documentElement.clientWidth")
        self.assertLessEqual(scroll, width, "nothing scrolls sideways at 320 px")
        self.browser.set_window_size(1100, 1500)
        self.assertEqual(self.page_errors(), [])


if __name__ == "__main__":
    unittest.main()
