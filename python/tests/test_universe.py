import pandas as pd
import pytest

import wyx_trend
from wyx_trend import universe


def symbols(sample):
    # Three symbols cut from the sample, of different lengths.
    return {"AAA": sample.iloc[:900], "BBB": sample.iloc[500:2000], "CCC": sample.iloc[1000:]}


def latest(result):
    return result.iloc[-1]


@pytest.fixture(scope="module")
def client():
    distributed = pytest.importorskip("distributed")
    with distributed.LocalCluster(n_workers=2, threads_per_worker=1, processes=True,
                                  dashboard_address=None) as cluster:
        with distributed.Client(cluster) as client:
            yield client


def test_universe_on_a_cluster_equals_the_loop(sample, client):
    on_cluster = universe.compute_universe(symbols(sample), client=client, window=15)
    in_process = universe.compute_universe(symbols(sample), window=15)
    assert list(on_cluster) == ["AAA", "BBB", "CCC"]
    for name in in_process:
        pd.testing.assert_frame_equal(on_cluster[name], in_process[name])
        pd.testing.assert_frame_equal(in_process[name],
                                      wyx_trend.compute(symbols(sample)[name], symbol=name,
                                                        window=15))


def test_sweep_on_a_cluster_equals_the_loop(sample, client):
    grid = {"window": [10, 20], "smoothing": [1, 3]}
    on_cluster = universe.sweep(sample, grid, client=client, summarise=latest)
    in_process = universe.sweep(sample, grid, summarise=latest)
    assert list(on_cluster) == [(10, 1), (10, 3), (20, 1), (20, 3)]
    for values in in_process:
        pd.testing.assert_series_equal(on_cluster[values], in_process[values])


def test_files_of_one_name_in_two_folders_are_refused(tmp_path):
    for folder in ("a", "b"):
        (tmp_path / folder).mkdir()
        (tmp_path / folder / "AAA.csv").write_text("Date,Open,High,Low,Close\n")
    with pytest.raises(ValueError, match="same name"):
        universe.compute_universe([tmp_path / "a" / "AAA.csv", tmp_path / "b" / "AAA.csv"])


def test_result_meta_lets_dask_map_partitions_compute(sample):
    import dask.dataframe as dd
    bars = sample.iloc[:200]
    frame = dd.from_pandas(bars, npartitions=1)
    meta = wyx_trend.result_meta(frame.index)
    result = frame.map_partitions(wyx_trend.compute, meta=meta).compute()
    pd.testing.assert_frame_equal(result, wyx_trend.compute(bars))
    # the colours' categories are known only once computed
    assert meta.dtypes.drop("colour").equals(result.dtypes.drop("colour"))
