"""Builds the extension _quenby with the project's own CMake build (the core, libquenby and the
module) and puts it into the package; nothing is fetched, so pip needs --no-build-isolation."""

import os
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent


class CMakeBuild(build_ext):
    def build_extension(self, ext):
        target = Path(self.get_ext_fullpath(ext.name)).resolve()
        build = Path(self.build_temp).resolve() / "cmake"
        jobs = os.environ.get("QUENBY_JOBS", "3")
        subprocess.run(["cmake", "-S", str(ROOT), "-B", str(build), "-G", "Ninja",
                        "-DCMAKE_BUILD_TYPE=Release", "-DQUENBY_BUILD_TESTS=OFF",
                        "-DQUENBY_BUILD_BENCH=OFF", "-DQUENBY_BUILD_PYTHON=ON",
                        "-DPython_EXECUTABLE=" + sys.executable], check=True)
        subprocess.run(["cmake", "--build", str(build), "--target", "_quenby", "-j", jobs],
                       check=True)
        built = next((build / "python" / "quenby").glob("_quenby*" + Path(target).suffix))
        target.parent.mkdir(parents=True, exist_ok=True)
        self.copy_file(str(built), str(target))


setup(
    packages=["quenby"],
    package_data={"quenby": ["py.typed", "__init__.pyi"]},
    ext_modules=[Extension("quenby._quenby", sources=[])],
    cmdclass={"build_ext": CMakeBuild},
    zip_safe=False,
)
